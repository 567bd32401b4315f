// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ImageProcessing.h"

#include <optional>
#include <string>
#include <vector>

namespace nembra::cli {

enum class AnalysisType { Contact, Pendant };
enum class OutputFormat { Csv, JsonLines };

// Everything `nembra-ca analyse` was asked to do.
struct AnalyseOptions {
    std::vector<std::string> files;
    AnalysisType type = AnalysisType::Contact;
    std::optional<RoiRect> roi; // absent: the centred half of each frame
    double rotation = 0.0;
    std::optional<int> binaryThreshold;
    int threshold1 = 200;
    int threshold2 = 100;
    double dropDensity = 0.998;  // g/mL
    double airDensity = 0.00126; // g/mL
    std::optional<double> mmPerPixel; // required for pendant drops
    int firstFrame = 0;
    std::optional<int> lastFrame; // inclusive
    OutputFormat format = OutputFormat::Csv;
    std::string output; // empty: standard output
    int jobs = 0;       // 0: one per processor
    bool force = false;
    bool refine = false; // the refined measurement instead of the standard one
    bool help = false;
};

// Throws UsageError.
AnalyseOptions parseAnalyseOptions(int argc, char** argv, int first);

extern const char* const kAnalyseHelp;

} // namespace nembra::cli
