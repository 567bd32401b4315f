// SPDX-License-Identifier: GPL-3.0-or-later
#include "VideoSource.h"

#include "ImageFile.h"
#include "TimeTable.h"
#include "VideoProbe.h"

#include <cmath>
#include <limits>

namespace nembra {

namespace {

// A count or size that fits an int, or 0 (a header can claim 2^32 - 1 frames).
int wholeCount(std::int64_t value)
{
    return value >= 1 && value <= std::numeric_limits<int>::max() ? static_cast<int>(value) : 0;
}

} // namespace

bool VideoSource::openDecoder()
{
    std::string error;
    decoder_ = VideoDecoder::open(path_, 0, error);
    return decoder_ != nullptr;
}

VideoSource::VideoSource(std::string path) : path_(std::move(path))
{
    checkReadableFile(path_);
    kind_ = MediaKind::Video;
    // The container is probed before any frame is decoded.
    const std::optional<VideoFacts> facts = probeVideo(path_);
    // The frame size as the container states it, before any frame is decoded; FFmpeg itself
    // refuses to open frames of more than about 16,000 x 16,000 pixels.
    if (facts && facts->width > 0 && facts->height > 0)
        checkPixelLimit(facts->width, facts->height, "the video's frames are");
    if (!openDecoder())
        throw InputError("cannot be opened as a video");
    const VideoDecoder::Stream& stream = decoder_->stream();
    checkPixelLimit(stream.width, stream.height, "the video's frames are");

    // The header's frame count is only a hint: one that does not fit counts as unknown, and
    // an AVI's is capped at the frames its index lists (a damaged or crafted header may
    // claim a hundred million frames in a file of a few).
    frameCount_ = wholeCount(stream.frameCount);
    if (facts && facts->container == "avi" && facts->indexedFrames > 0 && facts->indexedFrames < frameCount_)
        frameCount_ = static_cast<int>(facts->indexedFrames);
    // A header that counts no frames (a recording cut off before its counts were written)
    // is no reason to refuse the file: its frames are counted by reading on to its end, and
    // the reading starts again from the first.
    if (frameCount_ == 0) {
        frameCount_ = countToTheEnd();
        unindexed_ = true;
    }
    const double fps = decoder_->stream().fps;
    const double interval = std::isfinite(fps) && fps > 0 ? 1.0 / fps : 0.0;
    times_ = FrameTimes::everyInterval(interval);
    // A recording whose camera could not fill every slot keeps its frames' true times in a
    // table beside it; frames past its last row (a recording cut off before the row of its
    // last frame was written) follow at the frame rate. A table that cannot be read leaves
    // the frame rate's times, with a warning: the frames themselves are sound.
    if (const auto table = timeTableBeside(path_)) {
        try {
            times_ = FrameTimes::listed(readTimeTable(*table, {}, std::nullopt), interval);
            notes_.push_back("times from " + table->filename().string());
        } catch (const InputError& e) {
            warnings_.push_back(std::string(e.what()) + "; the frames are timed by the video's frame rate");
        }
    }
    intraOnly_ = decoder_->stream().intraOnly;

    // A .cine file of 16-bit grey frames: the conversion to blue-green-red keeps the upper 8
    // of the 16 bits. Frames whose values use fewer bits (12-bit sensors) would come out
    // almost black, so they are refused rather than measured.
    if (facts && facts->sixteenBitGrey && facts->container == "cine") {
        if (facts->significantBits > 0 && facts->significantBits < 16)
            throw InputError("its 16-bit frames hold " + std::to_string(facts->significantBits)
                             + "-bit values, which the video decoder reads at 8 bits of the 16-bit range; "
                               "export the recording as a 16-bit TIFF stack or image sequence");
        warnings_.push_back("its 16-bit frames are read at 8 bits by the video decoder");
    }
}

std::unique_ptr<FrameSource> VideoSource::reopen() const
{
    auto copy = std::make_unique<VideoSource>(path_);
    copy->part_ = part_;
    return copy;
}

FrameSource::Opener VideoSource::reopener() const
{
    checkReadableFile(path_);
    return [path = path_, part = part_]() -> std::unique_ptr<FrameSource> {
        auto copy = std::make_unique<VideoSource>(path);
        copy->part_ = part;
        return copy;
    };
}

bool VideoSource::skipTo(int index)
{
    while (position_ < index) {
        if (!decoder_->grab()) {
            positionKnown_ = false;
            return false;
        }
        ++position_;
    }
    return true;
}

bool VideoSource::seek(int index)
{
    if (index < 0)
        return false;
    // A few frames on: decoding them is as quick as a seek and exact by construction. A file
    // without an index (counted by reading) is only read on, never sought.
    if (positionKnown_ && index >= position_ && (index - position_ <= kReadOnFrames || unindexed_))
        return skipTo(index);
    if (unindexed_)
        return readOnFromTheStart(index);
    // The decoder's seek goes to a key frame before the target by the time stamps and
    // decodes on to the target itself, which also brings it back from the end of the file
    // after a failed read.
    if (decoder_ && decoder_->seek(index) == index) {
        position_ = index;
        positionKnown_ = true;
        return true;
    }
    // Time stamps that do not lead to the frame: read on from the start instead.
    return readOnFromTheStart(index);
}

bool VideoSource::readOnFromTheStart(int index)
{
    position_ = 0;
    positionKnown_ = openDecoder();
    return positionKnown_ && skipTo(index);
}

int VideoSource::countToTheEnd()
{
    int frames = 0;
    while (frames < std::numeric_limits<int>::max() && decoder_->grab())
        ++frames;
    if (!openDecoder())
        throw InputError("cannot be opened as a video");
    return frames;
}

bool VideoSource::read(cv::Mat& frame)
{
    // `frame` must not share its pixels with a frame still being measured: the decoder
    // writes into it when it already has the right size.
    // With a part, the decoder converts the pixels about it alone.
    std::optional<cv::Rect> part;
    if (part_) {
        const VideoDecoder::Stream& stream = decoder_->stream();
        part = part_({stream.width, stream.height}, CV_8UC3);
    }
    if (!positionKnown_ || !decoder_->read(frame, part) || frame.empty()) {
        positionKnown_ = false;
        return false;
    }
    // A stream whose frames grow after the first (a new sequence header) is held to the
    // same limit as its first frames.
    checkPixelLimit(frame.cols, frame.rows, "the video's frames are");
    ++position_;
    return true;
}

} // namespace nembra
