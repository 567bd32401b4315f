// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <string>

namespace nembra {

// The true times of a recording's frames, kept beside the video when its camera could not
// fill every slot, so that the frames left out do not shift the times of the others: for
// "Video 1.avi" the CSV file "Video 1.times.csv", with the header "Frame Number,Time (s)"
// and one row per frame of the video, its time in seconds from the first frame (CR LF line
// ends). The window and nembra-ca take their "Time (s)" column from it: the media layer's
// video source reads it as the time table beside a video (media/TimeTable).
namespace FrameTimeTable {

// The table's file for a video.
std::string pathFor(const std::string& video);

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
