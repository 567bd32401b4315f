// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OutputFile.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nembra::cli {

// Exit codes of nembra-ca.
enum ExitCode : int {
    ExitOk = 0,          // every input was read
    ExitInputError = 1,  // at least one input could not be read (the others were processed)
    ExitUsage = 2,       // bad arguments, or an output that may not be replaced
    ExitOutputError = 3, // the output could not be written
    ExitInterrupted = 130, // stopped by SIGINT or SIGTERM; what was finished is written
};

// A mistake in the arguments, or an output that may not be replaced; what() is the one-line
// explanation.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The output could not be written or put in place; what() says why and, when finished
// results were kept under another name, where they are.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message of an output that may not be written, with how to replace it.
std::string refusalText(const OutputRefusedError& refusal);

// For a catch block: prints why the run failed and gives its exit status, ExitUsage for a
// usage error or a refused output, `otherwise` for any other failure.
int reportFailure(int otherwise);

// Strict conversions of option values: the whole text must be the number.
double parseReal(std::string_view option, std::string_view text);
int parseInteger(std::string_view option, std::string_view text);
// "a,b,c" into its parts (empty parts kept).
std::vector<std::string> splitList(std::string_view text, char separator);

// Walks argv; options take their value from the next argument or after "=".
class ArgumentReader {
public:
    ArgumentReader(int argc, char** argv, int first);
    bool done() const { return index_ >= args_.size(); }
    // The next argument; sets `value` when it was written as --name=value.
    std::string next();
    // The value of the option just read (inline or the next argument).
    std::string value(std::string_view option);
    // For an option that takes no value: refuses one given inline (--force=no).
    void noValue(std::string_view option) const;

private:
    std::vector<std::string> args_;
    std::size_t index_ = 0;
    std::string inlineValue_;
    bool hasInline_ = false;
};

} // namespace nembra::cli
