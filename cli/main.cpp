// SPDX-License-Identifier: GPL-3.0-or-later
// nembra-ca: batch measurements of drop pictures and videos, and ground-truth drops.

#include "AnalyseCommand.h"
#include "CommandLine.h"
#include "MergeCommand.h"
#include "SynthCommand.h"

#include <iostream>
#include <string>

namespace {

// Dispatches on the first argument and passes the full argument vector to the chosen subcommand,
// whose return value becomes the exit code. Requested help goes to standard output, while usage
// errors print it to standard error.
constexpr const char* kHelp = R"(Usage: nembra-ca COMMAND [options]

Commands:
  analyse FILE...   measure contact angles or surface tension in pictures and videos
  merge RESULT...   join per-input result files into one table
  synth             draw a ground-truth drop picture or video
Run nembra-ca COMMAND --help for the options of a command, nembra-ca --version for
the version.
)";

} // namespace

int main(int argc, char** argv)
{
    // Guards the read of argv[1] below.
    if (argc < 2) {
        std::cerr << kHelp;
        return nembra::cli::ExitUsage;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kHelp;
        return nembra::cli::ExitOk;
    }
    if (command == "--version") {
        // Literal concatenation needs NEMBRA_VERSION to be a macro expanding to a string literal.
        std::cout << "nembra-ca " NEMBRA_VERSION "\n";
        return nembra::cli::ExitOk;
    }
    // The 2 is the index just past the command name: in `nembra-ca analyse a.png`, argv[2] is
    // "a.png".
    if (command == "analyse" || command == "analyze")
        return nembra::cli::runAnalyse(argc, argv, 2);
    if (command == "merge")
        return nembra::cli::runMerge(argc, argv, 2);
    if (command == "synth")
        return nembra::cli::runSynth(argc, argv, 2);
    std::cerr << "nembra-ca: unknown command '" << command << "'\n" << kHelp;
    return nembra::cli::ExitUsage;
}
