// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CameraCapture.h"

#include <opencv2/videoio.hpp>

namespace nembra {

// A USB camera: the V4L2 device /dev/video<index>, opened through OpenCV's V4L2 back
// end. A frame's capture time is the driver's buffer time stamp, which V4L2 takes on the
// monotonic clock when the frame's first byte arrives; a driver that stamps on another
// clock (or not at all) gets the time the read returned instead.
class V4L2Capture final : public CameraCapture {
public:
    explicit V4L2Capture(int index) : index(index) {}

    bool open() override { return capture.open(index, cv::CAP_V4L2); }
    bool isOpened() const override { return capture.isOpened(); }
    bool read(TimedFrame& frame) override;
    double get(CameraProperty property) const override;
    bool set(CameraProperty property, double value) override;
    void release() override { capture.release(); }

private:
    int index;
    cv::VideoCapture capture;
};

} // namespace nembra
