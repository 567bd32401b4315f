// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace nembra {

// The true times of a recording's frames, kept beside the video when its camera could not
// fill every slot, so that the frames left out do not shift the times of the others: for
// "Video 1.avi" the CSV file "Video 1.times.csv", with the header "Frame Number,Time (s)"
// and one row per frame of the video, its time in seconds from the first frame (CR LF line
// ends). The window and nembra-ca take their "Time (s)" column from it.
namespace FrameTimeTable {

// The table's file for a video.
std::string pathFor(const std::string& video);

// The times of the table beside `video`, frame 0 first; none when there is no table or it
// is not one (rows out of order, a time that is no number or goes backwards, an
// overlong line).
std::optional<std::vector<double>> read(const std::string& video);

// The time of frame `frame` of a video with the table `times` (none: frame x interval).
// Frames past the table's end (none in a file the recorder closed) follow its last time
// at `interval`.
double frameTime(const std::optional<std::vector<double>>& times, int frame, double interval);

// Writes a table row by row, each row reaching the file (the operating system) before
// append() returns, so that a recording cut short keeps the times of its frames.
class Writer {
public:
    Writer() = default;
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Creates the file with its header; an existing file is never replaced. False with
    // error() when it cannot be created.
    bool open(const std::string& path);
    bool isOpen() const { return file != nullptr; }
    // One row: frame number and seconds. False with error() when it could not be written.
    bool append(int frame, double seconds);
    bool close();
    const std::string& error() const { return last_error; }

private:
    std::FILE* file = nullptr;
    std::string last_error;
};

} // namespace FrameTimeTable

} // namespace nembra
