// SPDX-License-Identifier: GPL-3.0-or-later
#include "VideoSource.h"

#include "ImageFile.h"
#include "TimeTable.h"
#include "VideoProbe.h"

#include <cmath>
#include <limits>

namespace nembra {

namespace {

// The codecs of the videos the program meets whose frames are each a picture of its own:
// Motion-JPEG (the camera's and the recorder's) and lossless intra-only formats.
bool isIntraOnlyCodec(int fourcc)
{
    for (const char* tag : {"MJPG", "mjpg", "AVRn", "LJPG", "JPGL", "MJLS", "PNG ", "MPNG", "FFV1", "HFYU", "FFVH"})
        if (fourcc == cv::VideoWriter::fourcc(tag[0], tag[1], tag[2], tag[3]))
            return true;
    return false;
}

// A property that is a whole count or size, or 0 when it is none or does not fit an int
// (a header can claim 2^32 - 1 frames).
int wholeProperty(double value)
{
    return std::isfinite(value) && value >= 1.0 && value <= std::numeric_limits<int>::max() ? static_cast<int>(value)
                                                                                            : 0;
}

} // namespace

VideoSource::VideoSource(std::string path) : path_(std::move(path))
{
    checkReadableFile(path_);
    kind_ = MediaKind::Video;
    // FFmpeg alone: every machine then decodes a file the same way, and a file FFmpeg
    // cannot open gets its one line instead of being handed to whichever other back end
    // is installed (GStreamer's can print pages of warnings or hang while it builds its
    // plug-in registry). The container is probed after OpenCV's open, which sets FFmpeg's
    // messages to the program's level.
    const bool opened = capture_.open(path_, cv::CAP_FFMPEG) && capture_.isOpened();
    const std::optional<VideoFacts> facts = probeVideo(path_);
    // The frame size as the container states it, before any frame is decoded; FFmpeg itself
    // refuses to open frames of more than about 16,000 x 16,000 pixels.
    if (facts && facts->width > 0 && facts->height > 0)
        checkPixelLimit(facts->width, facts->height, "the video's frames are");
    if (!opened)
        throw InputError("cannot be opened as a video");
    const int width = wholeProperty(capture_.get(cv::CAP_PROP_FRAME_WIDTH));
    const int height = wholeProperty(capture_.get(cv::CAP_PROP_FRAME_HEIGHT));
    checkPixelLimit(width, height, "the video's frames are");

    // The header's frame count is only a hint: one that does not fit counts as unknown, and
    // an AVI's is capped at the frames its index lists (a damaged or crafted header may
    // claim a hundred million frames in a file of a few).
    frameCount_ = wholeProperty(capture_.get(cv::CAP_PROP_FRAME_COUNT));
    if (facts && facts->container == "avi" && facts->indexedFrames > 0 && facts->indexedFrames < frameCount_)
        frameCount_ = static_cast<int>(facts->indexedFrames);
    // A header that counts no frames (a recording cut off before its counts were written)
    // is no reason to refuse the file: its frames are counted by reading on to its end, and
    // the reading starts again from the first.
    if (frameCount_ == 0) {
        frameCount_ = countToTheEnd();
        unindexed_ = true;
    }
    const double fps = capture_.get(cv::CAP_PROP_FPS);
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
    intraOnly_ = isIntraOnlyCodec(static_cast<int>(capture_.get(cv::CAP_PROP_FOURCC)));

    // A .cine file of 16-bit grey frames: FFmpeg's conversion for OpenCV keeps the upper 8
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
    return std::make_unique<VideoSource>(path_);
}

bool VideoSource::skipTo(int index)
{
    while (position_ < index) {
        if (!capture_.grab()) {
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
    // OpenCV's frame seek goes to a key frame before the target by the time stamps and
    // decodes on to the target itself, which also brings the decoder back from the end
    // of the file after a failed read.
    if (capture_.set(cv::CAP_PROP_POS_FRAMES, index)
        && capture_.get(cv::CAP_PROP_POS_FRAMES) == static_cast<double>(index)) {
        position_ = index;
        positionKnown_ = true;
        return true;
    }
    // Time stamps that do not lead to the frame: read on from the start instead.
    return readOnFromTheStart(index);
}

bool VideoSource::readOnFromTheStart(int index)
{
    capture_.release();
    position_ = 0;
    positionKnown_ = capture_.open(path_, cv::CAP_FFMPEG) && capture_.isOpened();
    return positionKnown_ && skipTo(index);
}

int VideoSource::countToTheEnd()
{
    int frames = 0;
    while (frames < std::numeric_limits<int>::max() && capture_.grab())
        ++frames;
    capture_.release();
    if (!capture_.open(path_, cv::CAP_FFMPEG) || !capture_.isOpened())
        throw InputError("cannot be opened as a video");
    return frames;
}

bool VideoSource::read(cv::Mat& frame)
{
    // `frame` must not share its pixels with a frame still being measured: the decoder
    // writes into it when it already has the right size.
    if (!positionKnown_ || !capture_.read(frame) || frame.empty()) {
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
