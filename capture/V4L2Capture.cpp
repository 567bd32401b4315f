// SPDX-License-Identifier: GPL-3.0-or-later
#include "V4L2Capture.h"

#include "ImageFile.h"
#include "InputError.h"

#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <cmath>
#include <string>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace nembra {

namespace {

// A buffer time stamp counts when it lies on the monotonic clock: not after the read
// returned, and not long before it (a frame older than that is not what a camera hands
// out).
constexpr std::chrono::seconds kOldestStamp{2};
// Buffers the driver fills in turn.
constexpr unsigned kBuffers = 4;
// How long a read waits for a frame.
constexpr int kReadTimeoutMs = 10'000;

int control(int fd, unsigned long request, void* argument)
{
    int status = 0;
    do {
        status = ::ioctl(fd, request, argument);
    } while (status < 0 && errno == EINTR);
    return status;
}

} // namespace

cv::Mat V4L2Capture::toBgr(std::uint32_t pixelFormat, int width, int height, std::span<const unsigned char> data)
{
    cv::Mat bgr;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    try {
        switch (pixelFormat) {
        case V4L2_PIX_FMT_MJPEG:
        case V4L2_PIX_FMT_JPEG:
            bgr = decodePicture(data);
            if (bgr.channels() == 1)
                cv::cvtColor(bgr, bgr, cv::COLOR_GRAY2BGR);
            break;
        case V4L2_PIX_FMT_YUYV:
            if (data.size() >= 2 * pixels)
                cv::cvtColor(cv::Mat(height, width, CV_8UC2, const_cast<unsigned char*>(data.data())), bgr,
                             cv::COLOR_YUV2BGR_YUYV);
            break;
        case V4L2_PIX_FMT_GREY:
            if (data.size() >= pixels)
                cv::cvtColor(cv::Mat(height, width, CV_8UC1, const_cast<unsigned char*>(data.data())), bgr,
                             cv::COLOR_GRAY2BGR);
            break;
        case V4L2_PIX_FMT_RGB24:
            if (data.size() >= 3 * pixels)
                cv::cvtColor(cv::Mat(height, width, CV_8UC3, const_cast<unsigned char*>(data.data())), bgr,
                             cv::COLOR_RGB2BGR);
            break;
        case V4L2_PIX_FMT_BGR24:
            if (data.size() >= 3 * pixels)
                bgr = cv::Mat(height, width, CV_8UC3, const_cast<unsigned char*>(data.data())).clone();
            break;
        default:
            break;
        }
    } catch (const InputError&) {
        return {}; // a damaged frame: the camera's next one may be whole
    }
    if (!bgr.empty() && bgr.type() != CV_8UC3)
        return {};
    return bgr;
}

bool V4L2Capture::open()
{
    release();
    const std::string path = "/dev/video" + std::to_string(index);
    fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    v4l2_capability caps{};
    const std::uint32_t wanted = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    if (control(fd, VIDIOC_QUERYCAP, &caps) < 0
        || (((caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities) & wanted) != wanted) {
        release();
        return false;
    }
    readFormat();
    return true;
}

void V4L2Capture::readFormat()
{
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (control(fd, VIDIOC_G_FMT, &format) < 0)
        return;
    pixel_format = format.fmt.pix.pixelformat;
    width = static_cast<int>(format.fmt.pix.width);
    height = static_cast<int>(format.fmt.pix.height);
}

bool V4L2Capture::setFormat(std::uint32_t pixelFormat, int w, int h)
{
    stopStreaming();
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.pixelformat = pixelFormat;
    format.fmt.pix.width = static_cast<std::uint32_t>(std::max(w, 1));
    format.fmt.pix.height = static_cast<std::uint32_t>(std::max(h, 1));
    format.fmt.pix.field = V4L2_FIELD_ANY;
    const bool done = control(fd, VIDIOC_S_FMT, &format) == 0;
    readFormat();
    return done;
}

bool V4L2Capture::startStreaming()
{
    v4l2_requestbuffers request{};
    request.count = kBuffers;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (control(fd, VIDIOC_REQBUFS, &request) < 0 || request.count == 0)
        return false;
    for (unsigned i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (control(fd, VIDIOC_QUERYBUF, &buffer) < 0)
            break;
        void* start = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
        if (start == MAP_FAILED)
            break;
        buffers.push_back({start, buffer.length});
        if (control(fd, VIDIOC_QBUF, &buffer) < 0)
            break;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    streaming = buffers.size() == request.count && control(fd, VIDIOC_STREAMON, &type) == 0;
    if (!streaming)
        stopStreaming();
    return streaming;
}

void V4L2Capture::stopStreaming()
{
    if (fd < 0)
        return;
    if (streaming) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        control(fd, VIDIOC_STREAMOFF, &type);
        streaming = false;
    }
    for (const Buffer& buffer : buffers)
        ::munmap(buffer.start, buffer.length);
    if (!buffers.empty()) {
        buffers.clear();
        v4l2_requestbuffers none{};
        none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        none.memory = V4L2_MEMORY_MMAP;
        control(fd, VIDIOC_REQBUFS, &none);
    }
}

bool V4L2Capture::read(TimedFrame& frame)
{
    if (fd < 0 || (!streaming && !startStreaming()))
        return false;
    // A buffer that holds no picture (a damaged Motion-JPEG frame) is given back and the
    // next one taken, within the read's time.
    const CaptureClock::time_point give_up = CaptureClock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    while (CaptureClock::now() < give_up) {
        pollfd ready{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - CaptureClock::now());
        const int polled = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 1)));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false; // no frame in time, or the camera was unplugged
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (control(fd, VIDIOC_DQBUF, &buffer) < 0) {
            if (errno == EAGAIN)
                continue;
            return false;
        }
        const CaptureClock::time_point returned = CaptureClock::now();
        cv::Mat image;
        if (buffer.index < buffers.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR)) {
            const auto* start = static_cast<const unsigned char*>(buffers[buffer.index].start);
            image = toBgr(pixel_format, width, height,
                          {start, std::min<std::size_t>(buffer.bytesused, buffers[buffer.index].length)});
        }
        const bool monotonic =
            (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
        const CaptureClock::time_point stamped{std::chrono::duration_cast<CaptureClock::duration>(
            std::chrono::seconds(buffer.timestamp.tv_sec) + std::chrono::microseconds(buffer.timestamp.tv_usec))};
        control(fd, VIDIOC_QBUF, &buffer);
        if (image.empty())
            continue;
        frame.image = image;
        frame.captured = monotonic && stamped <= returned && returned - stamped < kOldestStamp ? stamped : returned;
        return true;
    }
    return false;
}

double V4L2Capture::get(CameraProperty property) const
{
    if (fd < 0)
        return 0.0;
    switch (property) {
    case CameraProperty::FrameWidth:
        return width;
    case CameraProperty::FrameHeight:
        return height;
    case CameraProperty::FrameRate: {
        v4l2_streamparm parameters{};
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (control(fd, VIDIOC_G_PARM, &parameters) < 0)
            return 0.0;
        const v4l2_fract& period = parameters.parm.capture.timeperframe;
        return period.numerator > 0 ? static_cast<double>(period.denominator) / period.numerator : 0.0;
    }
    case CameraProperty::PixelFormat:
        return static_cast<double>(pixel_format);
    }
    return 0.0;
}

bool V4L2Capture::set(CameraProperty property, double value)
{
    if (fd < 0 || !std::isfinite(value) || value <= 0 || value > 1e9)
        return false;
    switch (property) {
    case CameraProperty::FrameWidth:
        return setFormat(pixel_format, static_cast<int>(std::lround(value)), height);
    case CameraProperty::FrameHeight:
        return setFormat(pixel_format, width, static_cast<int>(std::lround(value)));
    case CameraProperty::PixelFormat:
        return setFormat(static_cast<std::uint32_t>(value), width, height);
    case CameraProperty::FrameRate: {
        stopStreaming();
        v4l2_streamparm parameters{};
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parameters.parm.capture.timeperframe = {1000, static_cast<std::uint32_t>(std::lround(value * 1000))};
        return control(fd, VIDIOC_S_PARM, &parameters) == 0;
    }
    }
    return false;
}

void V4L2Capture::release()
{
    if (fd < 0)
        return;
    stopStreaming();
    ::close(fd);
    fd = -1;
}

} // namespace nembra
