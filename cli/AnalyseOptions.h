// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrameAnalysis.h"

#include <optional>
#include <string>
#include <vector>

namespace nembra::cli {

enum class OutputFormat { Csv, JsonLines };

// Everything `nembra-ca analyse` was asked to do: how to measure each frame (the
// FrameSettings it derives from), which files and frames, and where the results go.
struct AnalyseOptions : FrameSettings {
    std::vector<std::string> files;
    int firstFrame = 0;
    std::optional<int> lastFrame; // inclusive
    OutputFormat format = OutputFormat::Csv;
    std::string output; // empty: standard output
    int jobs = 0;       // 0: one per processor
    bool force = false;
    bool help = false;
};

// Throws UsageError.
AnalyseOptions parseAnalyseOptions(int argc, char** argv, int first);

extern const char* const kAnalyseHelp;

} // namespace nembra::cli
