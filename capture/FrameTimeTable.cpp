// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameTimeTable.h"

#include "NumberFormat.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace nembra::FrameTimeTable {

namespace {

const char* const kHeader = "Frame Number,Time (s)";
// No row of a table is longer; a longer line is not a table's.
constexpr std::size_t kLongestLine = 64;

std::string errnoText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

} // namespace

std::string pathFor(const std::string& video)
{
    std::filesystem::path path(video);
    path.replace_extension(".times.csv");
    return path.string();
}

std::optional<std::vector<double>> read(const std::string& video)
{
    std::ifstream file(pathFor(video), std::ios::binary);
    if (!file)
        return std::nullopt;
    std::vector<double> times;
    std::string line;
    bool header = true;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kLongestLine)
            return std::nullopt;
        if (header) {
            if (line != kHeader)
                return std::nullopt;
            header = false;
            continue;
        }
        if (line.empty())
            continue;
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos)
            return std::nullopt;
        long long frame = -1;
        double seconds = 0.0;
        const char* begin = line.data();
        const char* end = line.data() + line.size();
        const auto [frame_end, frame_error] = std::from_chars(begin, begin + comma, frame);
        const auto [time_end, time_error] = std::from_chars(begin + comma + 1, end, seconds);
        if (frame_error != std::errc() || frame_end != begin + comma || time_error != std::errc() || time_end != end)
            return std::nullopt;
        if (frame != static_cast<long long>(times.size()) || !std::isfinite(seconds)
            || (!times.empty() && seconds < times.back()))
            return std::nullopt;
        times.push_back(seconds);
    }
    if (header)
        return std::nullopt;
    return times;
}

double frameTime(const std::optional<std::vector<double>>& times, int frame, double interval)
{
    if (!times || times->empty())
        return frame * interval;
    const auto rows = static_cast<int>(times->size());
    if (frame < rows)
        return (*times)[static_cast<std::size_t>(frame)];
    return times->back() + (frame - rows + 1) * interval;
}

Writer::~Writer()
{
    close();
}

bool Writer::open(const std::string& path)
{
    close();
    errno = 0;
    // "x": created here, never an existing file.
    file = std::fopen(path.c_str(), "wbx");
    if (!file) {
        last_error = "could not create " + path + " (" + errnoText(errno) + ")";
        return false;
    }
    // Unbuffered: every row reaches the file when it is written.
    std::setvbuf(file, nullptr, _IONBF, 0);
    const std::string header = std::string(kHeader) + "\r\n";
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
        last_error = "could not write " + path + " (" + errnoText(errno) + ")";
        return false;
    }
    return true;
}

bool Writer::append(int frame, double seconds)
{
    if (!file)
        return false;
    const std::string row = std::to_string(frame) + "," + formatCsvReal(seconds) + "\r\n";
    errno = 0;
    if (std::fwrite(row.data(), 1, row.size(), file) != row.size()) {
        last_error = "could not write the frame times (" + errnoText(errno) + ")";
        return false;
    }
    return true;
}

bool Writer::close()
{
    if (!file)
        return true;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    return closed;
}

} // namespace nembra::FrameTimeTable
