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
    video.release();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    // FFmpeg, as for loaded videos: every machine decodes the file alike.
    if (!video.open(path, cv::CAP_FFMPEG) || !video.isOpened())
        return false;
    width = static_cast<int>(video.get(cv::CAP_PROP_FRAME_WIDTH));
    height = static_cast<int>(video.get(cv::CAP_PROP_FRAME_HEIGHT));
    fourcc = video.get(cv::CAP_PROP_FOURCC);
    const double file_fps = video.get(cv::CAP_PROP_FPS);
    fps = file_fps >= kMinFps && file_fps <= kMaxFps ? file_fps : kDefaultFps;
    period = std::chrono::duration_cast<CaptureClock::duration>(std::chrono::duration<double>(1.0 / fps));
    next_due = CaptureClock::now();
    return true;
}

bool SimulatedCapture::read(TimedFrame& frame)
{
    if (!video.isOpened())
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
    if (video.read(frame) && !frame.empty())
        return true;
    // The end of the file: play it again from the start.
    if (video.set(cv::CAP_PROP_POS_FRAMES, 0) && video.read(frame) && !frame.empty())
        return true;
    const CaptureClock::time_point due = next_due;
    if (!open())
        return false;
    next_due = due;
    return video.read(frame) && !frame.empty();
}

double SimulatedCapture::get(CameraProperty property) const
{
    if (!video.isOpened())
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
    video.release();
}

} // namespace nembra
