// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameSource.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace nembra::cli {

namespace {

namespace fs = std::filesystem;

// Opens a picture or a video behind one interface that skips to a frame and reads on from there.
// FrameSource::open() picks the kind by the lower-cased extension alone, so the contents matter
// only once OpenCV tries to decode them. Both kinds first run checkReadable(), then fill in the
// frame count and, for a video, the frame interval. Failures to open are thrown as InputError. In
// both, position_ is the index of the next frame to be read.
std::string lowerExtension(const std::string& path)
{
    std::string extension = fs::path(path).extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return extension;
}

// Says why a file that OpenCV refused cannot be read, where the system can tell.
void checkReadable(const std::string& path)
{
    std::error_code error;
    const auto status = fs::status(path, error);
    if (!fs::exists(status))
        throw InputError("no such file");
    // Tested before the open below, since fopen can succeed on a folder in read mode.
    if (fs::is_directory(status))
        throw InputError("is a folder");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw InputError(std::strerror(errno));
    std::fclose(file);
}

// A source of exactly one frame, decoded in the constructor, so a damaged picture fails on opening
// rather than on reading.
class PictureSource : public FrameSource {
public:
    explicit PictureSource(const std::string& path)
    {
        checkReadable(path);
        picture_ = cv::imread(path, cv::IMREAD_COLOR);
        if (picture_.empty())
            throw InputError("not a picture that can be decoded");
        frameCount_ = 1;
    }
    bool skipTo(int index) override
    {
        // Stored even when the index does not exist, so that a following read() reports the end.
        position_ = index;
        return index == 0;
    }
    bool read(cv::Mat& frame) override
    {
        if (position_ != 0)
            return false;
        // The assignment shares the pixels and the release drops this object's hold on them,
        // leaving them to the caller.
        frame = picture_;
        picture_.release();
        ++position_;
        return true;
    }

private:
    cv::Mat picture_;
};

class VideoSource : public FrameSource {
public:
    explicit VideoSource(const std::string& path)
    {
        checkReadable(path);
        video_ = true;
        if (!capture_.open(path) || !capture_.isOpened())
            throw InputError("cannot be opened as a video");
        const double count = capture_.get(cv::CAP_PROP_FRAME_COUNT);
        // Zero stands for an unknown count, as when the container reports none or a negative one.
        frameCount_ = std::isfinite(count) && count > 0 ? static_cast<int>(count) : 0;
        const double fps = capture_.get(cv::CAP_PROP_FPS);
        // 25 frames per second give 0.04 s; an unusable rate gives 0.0, which marks a missing
        // interval.
        interval_ = std::isfinite(fps) && fps > 0 ? 1.0 / fps : 0.0;
    }
    bool skipTo(int index) override
    {
        // Moves forward only. At position 3, skipTo(5) grabs frames 3 and 4 without fetching their
        // pictures, and the next read() gives frame 5. A target already passed returns true
        // without moving.
        while (position_ < index) {
            if (!capture_.grab())
                return false;
            ++position_;
        }
        return true;
    }
    bool read(cv::Mat& frame) override
    {
        // `frame` must not share its pixels with a frame still being measured: the decoder
        // writes into it when it already has the right size.
        if (!capture_.read(frame) || frame.empty())
            return false;
        ++position_;
        return true;
    }

private:
    cv::VideoCapture capture_;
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

} // namespace nembra::cli
