// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameSource.h"

#include "EngineError.h"
#include "ImageFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>

namespace nembra {

namespace {

namespace fs = std::filesystem;

std::string lowerExtension(const std::string& path)
{
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return extension;
}

// Turns the engine's refusal of a file into the command line's input error.
template <typename Read>
auto readInput(Read read)
{
    try {
        return read();
    } catch (const EngineError& e) {
        throw InputError(e.what());
    }
}

class PictureSource : public FrameSource {
public:
    explicit PictureSource(const std::string& path)
    {
        picture_ = readInput([&] { return readImageFile(path); });
        frameCount_ = 1;
    }
    bool skipTo(int index) override { return seek(index); }
    bool seek(int index) override
    {
        position_ = index;
        return index == 0;
    }
    bool read(cv::Mat& frame) override
    {
        if (position_ != 0)
            return false;
        // A copy: the caller may write into what it receives, and a seek back reads the
        // picture again.
        picture_.copyTo(frame);
        ++position_;
        return true;
    }

private:
    cv::Mat picture_;
};

// The codecs of the videos the program meets whose frames are each a picture of its own:
// Motion-JPEG (the camera's and the recorder's) and lossless intra-only formats.
bool isIntraOnlyCodec(int fourcc)
{
    for (const char* tag : {"MJPG", "mjpg", "AVRn", "LJPG", "JPGL", "MJLS", "PNG ", "MPNG", "FFV1", "HFYU", "FFVH"})
        if (fourcc == cv::VideoWriter::fourcc(tag[0], tag[1], tag[2], tag[3]))
            return true;
    return false;
}

class VideoSource : public FrameSource {
public:
    explicit VideoSource(const std::string& path) : path_(path)
    {
        readInput([&] { checkReadableFile(path); });
        video_ = true;
        // FFmpeg alone: every machine then decodes a file the same way, and a file FFmpeg
        // cannot open gets its one line instead of being handed to whichever other back end
        // is installed (GStreamer's can print pages of warnings or hang while it builds its
        // plug-in registry).
        if (!capture_.open(path, cv::CAP_FFMPEG) || !capture_.isOpened())
            throw InputError("cannot be opened as a video");
        // The header's frame count is only a hint (it can claim 2^32 - 1 frames): one that
        // does not fit counts as unknown.
        const double count = capture_.get(cv::CAP_PROP_FRAME_COUNT);
        frameCount_ = std::isfinite(count) && count >= 1.0 && count <= std::numeric_limits<int>::max()
                          ? static_cast<int>(count)
                          : 0;
        // A header that counts no frames (a recording cut off before its counts were
        // written) is no reason to refuse the file: its frames are counted by reading on
        // to its end, and the reading starts again from the first.
        if (frameCount_ == 0) {
            frameCount_ = countToTheEnd();
            unindexed_ = true;
        }
        const double fps = capture_.get(cv::CAP_PROP_FPS);
        interval_ = std::isfinite(fps) && fps > 0 ? 1.0 / fps : 0.0;
        intraOnly_ = isIntraOnlyCodec(static_cast<int>(capture_.get(cv::CAP_PROP_FOURCC)));
    }
    bool skipTo(int index) override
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
    bool seek(int index) override
    {
        if (index < 0)
            return false;
        // A few frames on: decoding them is as quick as a seek and exact by construction.
        // A file without an index (counted by reading) is only read on, never sought.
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
    bool read(cv::Mat& frame) override
    {
        // `frame` must not share its pixels with a frame still being measured: the decoder
        // writes into it when it already has the right size.
        if (!positionKnown_ || !capture_.read(frame) || frame.empty()) {
            positionKnown_ = false;
            return false;
        }
        ++position_;
        return true;
    }

private:
    bool readOnFromTheStart(int index)
    {
        capture_.release();
        position_ = 0;
        positionKnown_ = capture_.open(path_, cv::CAP_FFMPEG) && capture_.isOpened();
        return positionKnown_ && skipTo(index);
    }
    int countToTheEnd()
    {
        int frames = 0;
        while (frames < std::numeric_limits<int>::max() && capture_.grab())
            ++frames;
        capture_.release();
        if (!capture_.open(path_, cv::CAP_FFMPEG) || !capture_.isOpened())
            throw InputError("cannot be opened as a video");
        return frames;
    }

    // The longest step forward that is decoded frame by frame rather than sought.
    static constexpr int kReadOnFrames = 16;

    std::string path_;
    cv::VideoCapture capture_;
    // False after a failed read: where the decoder stands is then unknown.
    bool positionKnown_ = true;
    // The file's frames were counted by reading it: it has no index to seek by.
    bool unindexed_ = false;
};

} // namespace

bool isPictureFile(const std::string& path)
{
    const std::string extension = lowerExtension(path);
    return extension == ".png" || extension == ".jpg" || extension == ".jpeg";
}

bool isVideoFile(const std::string& path)
{
    return lowerExtension(path) == ".avi";
}

std::unique_ptr<FrameSource> FrameSource::open(const std::string& path)
{
    if (isPictureFile(path))
        return std::make_unique<PictureSource>(path);
    if (isVideoFile(path))
        return std::make_unique<VideoSource>(path);
    throw InputError("not an accepted file type (.avi, .png, .jpg, .jpeg)");
}

} // namespace nembra
