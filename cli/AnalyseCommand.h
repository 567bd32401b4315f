// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace nembra::cli {

// `nembra-ca analyse`: measures every frame of the given pictures and videos and writes
// one CSV or JSON-lines table. Returns the exit code.
int runAnalyse(int argc, char** argv, int first);

} // namespace nembra::cli
