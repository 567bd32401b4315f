// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core/mat.hpp>

#include <chrono>

namespace nembra {

// The clock of every capture time: the monotonic clock, which V4L2 buffer time stamps
// also follow, so that times from the camera and from the program compare.
using CaptureClock = std::chrono::steady_clock;

// A camera frame (8-bit, three channels, BGR order) and when the camera captured it.
struct TimedFrame {
    cv::Mat image;
    CaptureClock::time_point captured;
    bool empty() const { return image.empty(); }
};

// The settings of a camera the program asks for or reads back, by kind rather than by a
// capture library's property number.
enum class CameraProperty {
    FrameWidth,
    FrameHeight,
    FrameRate,   // frames per second the camera is set to deliver
    PixelFormat, // the four-character code of the pixel format (fourcc below)
};

// A four-character code as V4L2 and video files write it: the first character in the lowest
// byte.
constexpr int fourcc(char a, char b, char c, char d)
{
    return static_cast<int>(static_cast<unsigned char>(a) | static_cast<unsigned>(static_cast<unsigned char>(b)) << 8
                            | static_cast<unsigned>(static_cast<unsigned char>(c)) << 16
                            | static_cast<unsigned>(static_cast<unsigned char>(d)) << 24);
}

// The small capture interface every camera sits behind: a USB camera through V4L2, the
// simulated camera that plays a video file as a live source, or a test's own. Everything
// above it (the camera object, the selection dialog's preview, the camera session, the
// recorder) is shared code.
//
// Threading: an object is not safe for use by two threads at once. Its user keeps a
// release from running while a read is in progress (the camera session reads and
// releases on its own thread).
class CameraCapture {
public:
    virtual ~CameraCapture() = default;

    // Opens (or reopens) the device this object was made for; true when it is open.
    virtual bool open() = 0;
    virtual bool isOpened() const = 0;
    // Waits for the next frame and reads it with its capture time; false when no frame
    // came (closed, unplugged, broken).
    virtual bool read(TimedFrame& frame) = 0;
    // A setting as the camera reports it; 0 when it does not know it.
    virtual double get(CameraProperty property) const = 0;
    // Asks for a setting; the camera may refuse it or round it.
    virtual bool set(CameraProperty property, double value) = 0;
    virtual void release() = 0;
};

} // namespace nembra
