// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace nembra::cli {

// `nembra-ca merge`: joins per-input result files (CSV or JSON lines) into one table with
// a file column, after checking that they agree in columns and method. Returns the exit code.
int runMerge(int argc, char** argv, int first);

} // namespace nembra::cli
