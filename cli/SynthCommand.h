// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace nembra::cli {

// `nembra-ca synth`: draws a ground-truth drop picture (.png) or video (.avi) and writes
// its truth and a suitable ROI to a JSON file beside it. Returns the exit code.
int runSynth(int argc, char** argv, int first);

} // namespace nembra::cli
