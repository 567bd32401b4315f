// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameTimeTable.h"

#include "NumberFormat.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace nembra::FrameTimeTable {

namespace {

const char* const kHeader = "Frame Number,Time (s)";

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
