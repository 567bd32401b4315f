// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <charconv>
#include <cmath>
#include <iostream>

namespace nembra::cli {

// Turns command-line text into typed values, and failures into one line on stderr plus an exit
// status. An ArgumentReader copies the arguments and hands them out in order: next() gives an
// option, then value() or noValue() settles what came with it, so those two belong right after
// next(). The number parsers throw UsageError with the option's name in front, and reportFailure()
// maps that, like a refused output, to ExitUsage.
std::string refusalText(const OutputRefusedError& refusal)
{
    const auto* exists = dynamic_cast<const OutputExistsError*>(&refusal);
    if (!exists)
        return refusal.what();
    if (exists->kept.empty())
        return exists->target.string() + ": file exists (use --force to replace it)";
    return exists->target.string() + ": file exists (it appeared during the run; use --force to replace it)"
        + "; the results are kept in " + exists->kept.string();
}

// Rethrows the exception being handled to sort it by type, so it must be called from inside a
// catch block: with none active, the bare throw ends the program. Anything not derived from the
// types caught here travels on to the caller.
int reportFailure(int otherwise)
{
    try {
        throw;
    } catch (const OutputRefusedError& e) {
        std::cerr << "nembra-ca: " << refusalText(e) << "\n";
        return ExitUsage;
    } catch (const UsageError& e) {
        std::cerr << "nembra-ca: " << e.what() << "\n";
        return ExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "nembra-ca: " << e.what() << "\n";
        return otherwise;
    }
}

double parseReal(std::string_view option, std::string_view text)
{
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "1.5mm". std::from_chars reads "inf" and "nan"
    // as valid numbers, hence the finite test.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        throw UsageError(std::string(option) + ": not a number: '" + std::string(text) + "'");
    return value;
}

int parseInteger(std::string_view option, std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // On overflow the end pointer still lies behind the digits, so "99999999999" is reported as
    // out of range while "99999999999x" falls through to the message below.
    if (!text.empty() && error == std::errc::result_out_of_range && end == text.data() + text.size())
        throw UsageError(std::string(option) + ": " + std::string(text) + " is out of range");
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw UsageError(std::string(option) + ": not a whole number: '" + std::string(text) + "'");
    return value;
}

std::vector<std::string> splitList(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Adds one part more than there are separators: "a,,b" gives "a", "" and "b", and an empty
    // text gives one empty part.
    while (true) {
        const std::size_t at = text.find(separator, start);
        parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

ArgumentReader::ArgumentReader(int argc, char** argv, int first)
{
    for (int i = first; i < argc; ++i)
        args_.emplace_back(argv[i]);
}

std::string ArgumentReader::next()
{
    // Reads without a bounds check, so done() must be false.
    std::string arg = args_[index_++];
    hasInline_ = false;
    if (arg.rfind("--", 0) == 0) {
        // Splits at the first "=" alone: "--out=a=b" becomes "--out" with the value "a=b".
        // Arguments without leading dashes keep their "=".
        const auto eq = arg.find('=');
        if (eq != std::string::npos) {
            inlineValue_ = arg.substr(eq + 1);
            hasInline_ = true;
            arg.resize(eq);
        }
    }
    return arg;
}

void ArgumentReader::noValue(std::string_view option) const
{
    if (hasInline_)
        throw UsageError(std::string(option) + " takes no value");
}

std::string ArgumentReader::value(std::string_view option)
{
    if (hasInline_) {
        hasInline_ = false;
        return inlineValue_;
    }
    if (done())
        throw UsageError(std::string(option) + " needs a value");
    // Taken as it stands, even when it begins with "--" or holds "=".
    return args_[index_++];
}

} // namespace nembra::cli
