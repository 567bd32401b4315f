// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CameraCapture.h"

#include <cstdint>
#include <span>
#include <vector>

namespace nembra {

// A USB camera: the V4L2 device /dev/video<index>, read through the kernel's streaming
// interface (memory-mapped buffers). A frame's capture time is the driver's buffer time stamp,
// which V4L2 takes on the monotonic clock when the frame's first byte arrives; a driver that
// stamps on another clock (or not at all) gets the time the read returned instead. A setting
// asked for while frames stream stops the stream and starts it again at the next read.
class V4L2Capture final : public CameraCapture {
public:
    explicit V4L2Capture(int index) : index(index) {}
    ~V4L2Capture() override { release(); }
    V4L2Capture(const V4L2Capture&) = delete;
    V4L2Capture& operator=(const V4L2Capture&) = delete;

    bool open() override;
    bool isOpened() const override { return fd >= 0; }
    bool read(TimedFrame& frame) override;
    double get(CameraProperty property) const override;
    bool set(CameraProperty property, double value) override;
    void release() override;

    // A frame as the camera delivered it (`pixelFormat` a fourcc: Motion-JPEG, YUYV, grey,
    // RGB or BGR) as the program holds camera frames: 8-bit blue-green-red, Motion-JPEG
    // decoded as OpenCV's reader decodes it and YUYV converted with OpenCV's conversion.
    // Empty when the data cannot be read.
    static cv::Mat toBgr(std::uint32_t pixelFormat, int width, int height, std::span<const unsigned char> data);

private:
    bool startStreaming();
    void stopStreaming();
    // Reads the device's format into the fields below.
    void readFormat();
    bool setFormat(std::uint32_t pixelFormat, int width, int height);

    struct Buffer {
        void* start = nullptr;
        std::size_t length = 0;
    };

    int index;
    int fd = -1;
    bool streaming = false;
    std::vector<Buffer> buffers;
    std::uint32_t pixel_format = 0;
    int width = 0;
    int height = 0;
};

} // namespace nembra
