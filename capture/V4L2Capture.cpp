// SPDX-License-Identifier: GPL-3.0-or-later
#include "V4L2Capture.h"

#include <cmath>

namespace nembra {

namespace {

int propertyId(CameraProperty property)
{
    switch (property) {
    case CameraProperty::FrameWidth:
        return cv::CAP_PROP_FRAME_WIDTH;
    case CameraProperty::FrameHeight:
        return cv::CAP_PROP_FRAME_HEIGHT;
    case CameraProperty::FrameRate:
        return cv::CAP_PROP_FPS;
    case CameraProperty::PixelFormat:
        return cv::CAP_PROP_FOURCC;
    }
    return cv::CAP_PROP_FRAME_WIDTH;
}

// A buffer time stamp counts when it lies on the monotonic clock: not after the read
// returned, and not long before it (a frame older than that is not what a camera hands
// out).
constexpr std::chrono::seconds kOldestStamp{2};

} // namespace

bool V4L2Capture::read(TimedFrame& frame)
{
    if (!capture.read(frame.image) || frame.image.empty())
        return false;
    const CaptureClock::time_point returned = CaptureClock::now();
    frame.captured = returned;
    const double stamp_ms = capture.get(cv::CAP_PROP_POS_MSEC);
    if (std::isfinite(stamp_ms) && stamp_ms > 0) {
        const CaptureClock::time_point stamped{std::chrono::duration_cast<CaptureClock::duration>(
            std::chrono::duration<double, std::milli>(stamp_ms))};
        if (stamped <= returned && returned - stamped < kOldestStamp)
            frame.captured = stamped;
    }
    return true;
}

double V4L2Capture::get(CameraProperty property) const
{
    return capture.get(propertyId(property));
}

bool V4L2Capture::set(CameraProperty property, double value)
{
    return capture.set(propertyId(property), value);
}

} // namespace nembra
