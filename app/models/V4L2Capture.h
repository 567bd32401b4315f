// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/CameraCapture.h"

#include <opencv2/videoio.hpp>

// A USB camera: the V4L2 device /dev/video<index>, opened through OpenCV's V4L2
// back end.
class V4L2Capture final : public CameraCapture {
public:
    explicit V4L2Capture(int index) : index(index) {}

    bool open() override { return capture.open(index, cv::CAP_V4L2); }
    bool isOpened() const override { return capture.isOpened(); }
    bool read(cv::Mat& frame) override { return capture.read(frame); }
    double get(int property) const override { return capture.get(property); }
    bool set(int property, double value) override { return capture.set(property, value); }
    void release() override { capture.release(); }

private:
    int index;
    cv::VideoCapture capture;
};
