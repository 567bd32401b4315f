// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/CameraCapture.h"

#include <opencv2/videoio.hpp>

#include <chrono>
#include <string>

// A simulated camera: plays a video file in a loop as a live source. A read waits
// until the next frame's time has come at the file's frame rate, as a camera
// delivers frames; a reader that fell behind gets the next frame at once and the
// clock starts again from there (a camera does not queue the frames it missed). It
// reports the file's frame size and refuses every property change, like a camera
// with one fixed mode. Once the file is gone every read fails while the capture
// stays open, as with an unplugged camera.
class SimulatedCapture final : public CameraCapture {
public:
    explicit SimulatedCapture(std::string path);

    bool open() override;
    bool isOpened() const override { return video.isOpened(); }
    bool read(cv::Mat& frame) override;
    double get(int property) const override;
    bool set(int property, double value) override;
    void release() override;

private:
    bool readNextFrame(cv::Mat& frame);

    using Clock = std::chrono::steady_clock;
    std::string path;
    cv::VideoCapture video;
    int width = 0;
    int height = 0;
    double fps = 0.0;
    double fourcc = 0.0;
    Clock::duration period{};
    Clock::time_point next_due{};
};
