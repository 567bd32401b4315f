// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FrameSource.h"

#include "VideoDecoder.h"

#include <memory>
#include <optional>

namespace nembra {

// A video, decoded by FFmpeg (VideoDecoder, with FFmpeg's own decoding threads): AVI, MP4 and
// the other containers FFmpeg reads, Phantom .cine among them. Frames larger than kMaxPicturePixels are refused when it
// is opened, from the size its container states before any decoder runs; a frame count the
// header overstates is capped at the frames an AVI index lists, and the frames of a file
// whose header counts none (a recording cut off) are counted by reading it to its end.
class VideoSource : public FrameSource {
public:
    // Throws InputError for a file FFmpeg cannot open as a video, or one whose frames are
    // too large.
    explicit VideoSource(std::string path);
    std::unique_ptr<FrameSource> reopen() const override;
    Opener reopener() const override;
    bool skipTo(int index) override;
    bool seek(int index) override;
    bool read(cv::Mat& frame) override;
private:
    // Opens the file (again) at its first frame; false when FFmpeg cannot.
    bool openDecoder();
    // Reopens the file and reads on to frame `index`.
    bool readOnFromTheStart(int index);
    // The frames of a file whose header counts none, counted by reading them all; the file
    // is opened again at its first frame. Throws InputError when it cannot be.
    int countToTheEnd();

    // The longest step forward that is decoded frame by frame rather than sought.
    static constexpr int kReadOnFrames = 16;

    std::string path_;
    std::unique_ptr<VideoDecoder> decoder_;
    // False after a failed read: where the decoder stands is then unknown.
    bool positionKnown_ = true;
    // The file's frames were counted by reading it: it has no index to seek by.
    bool unindexed_ = false;
};

} // namespace nembra
