// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrameAnalysis.h"

#include <optional>
#include <string>
#include <vector>

namespace nembra::cli {

enum class OutputFormat { Csv, JsonLines };

// Everything `nembra-ca analyse` was asked to do: how to measure each frame (the
// FrameSettings it derives from: the command line's, which a manifest's rows may change for
// their input), which files and frames, and where the results go.
struct AnalyseOptions : FrameSettings {
    std::vector<std::string> files;          // the paths opened
    std::vector<std::string> names;          // each file as the tables and messages name it
    std::vector<FrameSettings> fileSettings; // how each file is measured
    std::string manifest;                    // --manifest: the inputs' list, empty without
    std::optional<int> row;                  // --row: only this row of the manifest (from 1)
    std::string outputDir;                   // --output-dir: one result file per input
    bool resume = false;
    std::optional<double> frameRate; // --fps: for sequences and stacks without a time table
    int firstFrame = 0;
    std::optional<int> lastFrame; // inclusive
    OutputFormat format = OutputFormat::Csv;
    std::string output; // empty: standard output
    int jobs = 0;       // 0: one per processor
    bool force = false;
    bool help = false;
};

// Throws UsageError; a bad manifest row's message names the manifest and the row.
AnalyseOptions parseAnalyseOptions(int argc, char** argv, int first);

// The result file of an input in --output-dir: the input's file name and the format's
// extension ("drop.avi" gives "drop.avi.csv" or "drop.avi.jsonl").
std::string resultFileName(const std::string& input, OutputFormat format);

// The text of nembra-ca analyse --help, its accepted inputs from the table of file types.
std::string analyseHelp();

} // namespace nembra::cli
