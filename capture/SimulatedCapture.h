// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CameraCapture.h"
#include "VideoDecoder.h"

#include <memory>
#include <string>

namespace nembra {

// A simulated camera: plays a video file in a loop as a live source. Its own clock
// captures a frame every 1 / frame rate seconds; a read waits for the next capture and
// hands out the frame with that capture time, as a camera stamps its frames. A reader
// that fell behind gets the next frame at once and the clock starts again from there (a
// camera does not queue the frames it missed). It reports the file's frame size and
// rate and refuses every change, like a camera with one fixed mode. Once the file is
// gone every read fails while the capture stays open, as with an unplugged camera.
class SimulatedCapture final : public CameraCapture {
public:
    explicit SimulatedCapture(std::string path);

    bool open() override;
    bool isOpened() const override { return video != nullptr; }
    bool read(TimedFrame& frame) override;
    double get(CameraProperty property) const override;
    bool set(CameraProperty property, double value) override;
    void release() override;

private:
    bool readNextFrame(cv::Mat& frame);

    std::string path;
    std::unique_ptr<VideoDecoder> video;
    int width = 0;
    int height = 0;
    double fps = 0.0;
    double fourcc = 0.0;
    CaptureClock::duration period{};
    CaptureClock::time_point next_due{};
};

} // namespace nembra
