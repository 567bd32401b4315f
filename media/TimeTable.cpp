// SPDX-License-Identifier: GPL-3.0-or-later
#include "TimeTable.h"

#include "CsvReader.h"
#include "InputError.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace nembra {

namespace fs = std::filesystem;

namespace {

// A time table this large is not one: a few numbers per frame of a million-frame recording.
constexpr std::uintmax_t kLargestTable = std::uintmax_t{256} << 20;

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<fs::path> existing(const fs::path& path)
{
    std::error_code error;
    if (fs::is_regular_file(path, error))
        return path;
    return std::nullopt;
}

// Seconds per unit of a time column's title ("time", "time (ms)", "Time [s]", "time_us"),
// or nothing when the title is not a time column's.
std::optional<double> timeUnit(const std::string& title)
{
    std::string rest = lower(trimmed(title));
    if (!rest.starts_with("time"))
        return std::nullopt;
    rest = rest.substr(4);
    std::erase_if(rest, [](char c) { return c == ' ' || c == '(' || c == ')' || c == '[' || c == ']' || c == '_'; });
    if (rest.empty() || rest == "s")
        return 1.0;
    if (rest == "ms")
        return 1e-3;
    if (rest == "us")
        return 1e-6;
    return std::nullopt;
}

} // namespace

std::optional<fs::path> timeTableBeside(const fs::path& file)
{
    fs::path stem = file;
    stem.replace_extension();
    if (auto found = existing(stem.string() + ".times.csv"))
        return found;
    return existing(file.string() + ".times.csv");
}

std::optional<fs::path> sequenceTimeTable(const fs::path& folder, const std::string& prefix)
{
    std::string name = prefix;
    while (!name.empty() && (name.back() == '_' || name.back() == '-' || name.back() == '.' || name.back() == ' '))
        name.pop_back();
    if (!name.empty())
        if (auto found = existing(folder / (name + ".times.csv")))
            return found;
    return existing(folder / "times.csv");
}

std::vector<double> readTimeTable(const fs::path& table, const std::vector<std::string>& frameFiles,
                                  std::optional<std::size_t> frames)
{
    const std::string named = table.filename().string();
    const auto fail = [&](const std::string& why) { return InputError("time table " + named + ": " + why); };
    std::error_code error;
    const std::uintmax_t size = fs::file_size(table, error);
    if (error)
        throw fail(error.message());
    if (size > kLargestTable)
        throw fail("larger than 256 MiB");
    std::ifstream in(table, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof())
        throw fail("cannot be read");

    std::vector<CsvRecord> records;
    try {
        records = readCsv(text.str());
    } catch (const CsvFormatError& e) {
        throw fail(e.what());
    }
    if (records.empty())
        throw fail("is empty");
    const CsvRecord& header = records.front();
    std::optional<std::size_t> timeColumn, fileColumn;
    double unit = 1.0;
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        if (const auto seconds = timeUnit(header.fields[i]); seconds && !timeColumn) {
            timeColumn = i;
            unit = *seconds;
        } else if (const std::string title = lower(trimmed(header.fields[i]));
                   !fileColumn && (title == "file" || title == "filename" || title == "file name")) {
            fileColumn = i;
        }
    }
    if (!timeColumn)
        throw fail("its first line names no time column (\"time\", \"time (s)\", \"time (ms)\", ...)");
    if (fileColumn && frameFiles.empty())
        throw fail("a stack's or a video's time table has one row per frame, without a file column");

    const auto seconds = [&](const CsvRecord& record) {
        const std::string field =
            *timeColumn < record.fields.size() ? trimmed(record.fields[*timeColumn]) : std::string();
        double value = 0.0;
        const auto [end, status] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (field.empty() || status != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
            throw fail("line " + std::to_string(record.line) + ": \"" + field + "\" is not a time");
        return value * unit;
    };

    std::vector<double> times;
    times.reserve(frames.value_or(records.size() - 1));
    if (!fileColumn) {
        if (frames && records.size() - 1 != *frames)
            throw fail("it has " + std::to_string(records.size() - 1) + " rows for " + std::to_string(*frames)
                       + " frames");
        if (!frames && records.size() == 1)
            throw fail("it has no rows");
        for (std::size_t i = 1; i < records.size(); ++i)
            times.push_back(seconds(records[i]));
        return times;
    }
    std::map<std::string, double> byFile;
    for (std::size_t i = 1; i < records.size(); ++i) {
        const CsvRecord& record = records[i];
        const std::string file = *fileColumn < record.fields.size() ? trimmed(record.fields[*fileColumn]) : "";
        const double value = seconds(record);
        if (!byFile.emplace(fs::path(file).filename().string(), value).second)
            throw fail("line " + std::to_string(record.line) + ": " + file + " has a time already");
    }
    for (const std::string& file : frameFiles) {
        const auto it = byFile.find(file);
        if (it == byFile.end())
            throw fail("no time for " + file);
        times.push_back(it->second);
    }
    return times;
}

} // namespace nembra
