// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameSource.h"

#include "ImageFile.h"
#include "ImageSequenceSource.h"
#include "NumberedSequence.h"
#include "PictureSource.h"
#include "TiffFile.h"
#include "TiffStackSource.h"
#include "VideoSource.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace nembra {

namespace {

namespace fs = std::filesystem;

// The first bytes of a file, enough to tell a TIFF file by its content.
std::vector<unsigned char> head(const std::string& path)
{
    std::vector<unsigned char> bytes(4);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

} // namespace

std::unique_ptr<FrameSource> FrameSource::configured(std::unique_ptr<FrameSource> source, const MediaInput& input)
{
    if (input.frameRate && source->needsFrameRate())
        source->setFrameRate(*input.frameRate);
    source->part_ = input.part;
    return source;
}

std::unique_ptr<FrameSource> FrameSource::open(const MediaInput& input)
{
    const std::string& path = input.path;
    std::error_code error;
    // nembra-ca's ways of naming a sequence: its folder, or a pattern for its file names. A
    // folder named like an accepted file is a mistake, not a sequence.
    if (fs::is_directory(path, error) && !fileTypeOf(path))
        return configured(std::make_unique<ImageSequenceSource>(sequenceInFolder(path)), input);
    if (!fs::exists(path, error) && isSequencePattern(path))
        return configured(std::make_unique<ImageSequenceSource>(sequenceOfPattern(path)), input);

    checkReadableFile(path);
    const auto type = fileTypeOf(path);
    if (!type)
        throw InputError(notAcceptedReason());
    if (type->family == FileFamily::Video)
        return configured(std::make_unique<VideoSource>(path), input);
    // A TIFF file of several pages is a stack, whatever its name says.
    if (isTiff(head(path))) {
        auto stack = std::make_unique<TiffStackSource>(path);
        if (stack->frameCount() > 1)
            return configured(std::move(stack), input);
    }
    if (input.sequenceOfSiblings)
        if (auto sequence = sequenceOfFile(path))
            return configured(std::make_unique<ImageSequenceSource>(std::move(*sequence)), input);
    return configured(std::make_unique<PictureSource>(path, input.part), input);
}

FrameSource::Opener FrameSource::reopener() const
{
    // Pictures and sequences reopen without reading anything: a copy now, and copies of it.
    std::shared_ptr<const FrameSource> copy = reopen();
    return [copy] { return copy->reopen(); };
}

bool FrameSource::opensAsPicture(const MediaInput& input)
{
    std::error_code error;
    if (input.sequenceOfSiblings || !fs::is_regular_file(input.path, error))
        return false;
    const auto type = fileTypeOf(input.path);
    if (!type || type->family == FileFamily::Video)
        return false;
    if (!isTiff(head(input.path)))
        return true;
    try {
        return TiffFile(input.path).pages() == 1;
    } catch (const InputError&) {
        return false;
    }
}

void FrameSource::setFrameRate(double framesPerSecond)
{
    needsFrameRate_ = false;
    if (!(framesPerSecond > 0.0) || !std::isfinite(framesPerSecond)) {
        times_ = FrameTimes();
        return;
    }
    const double interval = 1.0 / framesPerSecond;
    // A sequence that skips numbers: each frame at its number's time.
    bool skips = false;
    for (std::size_t i = 1; i < frameNumbers_.size(); ++i)
        skips = skips || frameNumbers_[i] != frameNumbers_[i - 1] + 1;
    if (!skips) {
        times_ = FrameTimes::everyInterval(interval);
        return;
    }
    std::vector<double> seconds;
    seconds.reserve(frameNumbers_.size());
    for (const std::int64_t number : frameNumbers_)
        seconds.push_back(static_cast<double>(number - frameNumbers_.front()) * interval);
    times_ = FrameTimes::listed(seconds);
}

bool IndexedFrameSource::seek(int index)
{
    position_ = index;
    return index >= 0 && index < frameCount_;
}

bool IndexedFrameSource::read(cv::Mat& frame)
{
    if (position_ < 0 || position_ >= frameCount_)
        return false;
    cv::Mat decoded;
    try {
        decoded = decode(position_);
    } catch (const InputError& e) {
        throw InputError(frameName(position_) + ": " + e.what());
    }
    const std::pair<cv::Size, int> shape{decoded.size(), decoded.type()};
    if (!shape_)
        shape_ = shape;
    else if (shape != *shape_) {
        const auto describe = [](const std::pair<cv::Size, int>& s) {
            return std::to_string(s.first.width) + " x " + std::to_string(s.first.height) + " pixels of "
                   + (CV_MAT_DEPTH(s.second) == CV_16U ? "16" : "8") + " bits, "
                   + (CV_MAT_CN(s.second) == 1 ? "grey" : "colour");
        };
        throw InputError(frameName(position_) + " is " + describe(shape) + ", the first frame " + describe(*shape_));
    }
    frame = decoded;
    ++position_;
    return true;
}

} // namespace nembra
