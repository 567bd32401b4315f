// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatedCapture.h"

#include <filesystem>
#include <thread>

namespace nembra {

namespace {

// Frame rates outside this range (or unknown) play at 30 frames per second, so a
// damaged rate can neither spin the reader nor hold it in a read for long.
constexpr double kMinFps = 1.0;
constexpr double kMaxFps = 240.0;
constexpr double kDefaultFps = 30.0;

} // namespace

SimulatedCapture::SimulatedCapture(std::string path) : path(std::move(path)) {}

bool SimulatedCapture::open()
{
    video.reset();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    // The decoder of loaded videos: the camera's frames are the file's frames as the
    // analysis reads them.
    std::string why;
    try {
        video = VideoDecoder::open(path, 1, why);
    } catch (const std::exception&) {
        return false; // the video module is missing
    }
    if (!video)
        return false;
    width = video->stream().width;
    height = video->stream().height;
    fourcc = video->stream().fourcc;
    const double file_fps = video->stream().fps;
    fps = file_fps >= kMinFps && file_fps <= kMaxFps ? file_fps : kDefaultFps;
    period = std::chrono::duration_cast<CaptureClock::duration>(std::chrono::duration<double>(1.0 / fps));
    next_due = CaptureClock::now();
    return true;
}

bool SimulatedCapture::read(TimedFrame& frame)
{
    if (!video)
        return false;
    // Removing the file unplugs the camera.
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return false;

    const CaptureClock::time_point now = CaptureClock::now();
    if (now < next_due)
        std::this_thread::sleep_until(next_due);
    else if (now - next_due > period)
        next_due = now;
    frame.captured = next_due;
    next_due += period;
    return readNextFrame(frame.image);
}

bool SimulatedCapture::readNextFrame(cv::Mat& frame)
{
    if (video->read(frame) && !frame.empty())
        return true;
    // The end of the file: play it again from the start.
    if (video->seek(0) == 0 && video->read(frame) && !frame.empty())
        return true;
    const CaptureClock::time_point due = next_due;
    if (!open())
        return false;
    next_due = due;
    return video->read(frame) && !frame.empty();
}

double SimulatedCapture::get(CameraProperty property) const
{
    if (!video)
        return 0.0;
    switch (property) {
    case CameraProperty::FrameWidth:
        return width;
    case CameraProperty::FrameHeight:
        return height;
    case CameraProperty::FrameRate:
        return fps;
    case CameraProperty::PixelFormat:
        return fourcc;
    }
    return 0.0;
}

bool SimulatedCapture::set(CameraProperty, double)
{
    return false;
}

void SimulatedCapture::release()
{
    video.reset();
}

} // namespace nembra
