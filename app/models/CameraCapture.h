// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core/mat.hpp>

#include <memory>

// The small capture interface every camera source sits behind: a USB camera through
// V4L2, or the simulated camera that plays a video file as a live source. Everything
// above it (the camera object, the selection dialog's preview, the view finder's
// frame loop, disconnection and release) is shared code.
//
// Threading: an object is not safe for use by two threads at once; its user keeps a
// release from running while a read is in progress (USBCam holds a lock for that).
class CameraCapture {
public:
    virtual ~CameraCapture() = default;

    // Opens (or reopens) the device this object was made for; true when it is open.
    virtual bool open() = 0;
    virtual bool isOpened() const = 0;
    // Waits for the next frame and reads it (8-bit, three channels, BGR order); false
    // when no frame came (closed, unplugged, broken).
    virtual bool read(cv::Mat& frame) = 0;
    // An OpenCV capture property (cv::CAP_PROP_*); 0 when the source does not know it.
    virtual double get(int property) const = 0;
    // Asks for a property value; the source may refuse it or round it.
    virtual bool set(int property, double value) = 0;
    virtual void release() = 0;
};

// The capture for a camera address of the camera list: a simulated camera's file, or
// the V4L2 device /dev/video<address>. Not opened yet.
std::unique_ptr<CameraCapture> makeCameraCapture(int address);
