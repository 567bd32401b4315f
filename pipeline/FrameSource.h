// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <memory>
#include <stdexcept>
#include <string>

namespace nembra {

// An input that cannot be read; what() says why, without the file name.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The frames of one input, decoded in order, as OpenCV decodes them (8-bit, blue-green-red).
class FrameSource {
public:
    // Opens a picture (.png, .jpg, .jpeg) or video (.avi), any letter case.
    // Throws InputError for a missing, unreadable or unsupported file.
    static std::unique_ptr<FrameSource> open(const std::string& path);
    virtual ~FrameSource() = default;

    bool isVideo() const { return video_; }
    // Frame count as the file reports it (1 for a picture); may be 0 when unknown.
    int frameCount() const { return frameCount_; }
    // Seconds between frames; 0 for a picture or a video without a frame rate.
    double interval() const { return interval_; }
    // Every frame stands alone (an intra-only video such as Motion-JPEG): a seek decodes
    // little beyond the frame sought.
    bool intraOnly() const { return intraOnly_; }

    // Moves on to frame `index` (reading and dropping the frames before it, so the position
    // is exact). Returns false when the input ends first.
    virtual bool skipTo(int index) = 0;
    // Moves to frame `index`, backwards or forwards, so that the next read returns exactly
    // that frame, also after a failed read. False when the input has no such frame (the
    // position is then unknown, and the next seek finds it again).
    virtual bool seek(int index) = 0;
    // The next frame, or false at the end of the input. A matrix of the right size and type
    // is written in place; it must not share pixels with anything still in use.
    virtual bool read(cv::Mat& frame) = 0;
    // Index of the frame the next read returns.
    int position() const { return position_; }

protected:
    bool video_ = false;
    int frameCount_ = 0;
    double interval_ = 0.0;
    int position_ = 0;
    bool intraOnly_ = false;
};

// True for the extensions the program reads.
bool isPictureFile(const std::string& path);
bool isVideoFile(const std::string& path);

} // namespace nembra
