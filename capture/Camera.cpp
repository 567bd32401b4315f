// SPDX-License-Identifier: GPL-3.0-or-later
#include "Camera.h"

#include "CameraFinderUtility.h"

#include <exception>
#include <iostream>
#include <typeinfo>

namespace nembra {

USBCam::SharedCapture::~SharedCapture()
{
    if (capture)
        capture->release();
}

USBCam::USBCam(int address, const USBCam* cam, Progress progress)
    : address(address)
    , progress(std::move(progress))
{
    initialiseCamera(cam);
}

void USBCam::initialiseCamera(const USBCam* cam)
{
    if (cam && cam->getOpen()) {
        usb_cam = cam->usb_cam;
        return;
    }
    usb_cam = std::make_shared<SharedCapture>();
    try {
        updateProgress();
        usb_cam->capture = CameraFinderUtility::makeCapture(address);
        usb_cam->open = usb_cam->capture->open();
        updateProgress();
        // Motion-JPEG is what USB cameras deliver at their large frame sizes.
        usb_cam->capture->set(CameraProperty::PixelFormat, fourcc('M', 'J', 'P', 'G'));
        updateProgress();
        setResolution();
        updateProgress();
    } catch (const std::exception& error) {
        // The capture library's failure is reported here only; callers ask getOpen().
        std::cout << typeid(error).name() << ": " << error.what() << std::endl;
    }
}

void USBCam::setResolution()
{
    setCamProp(CameraProperty::FrameWidth, 10000);
    setCamProp(CameraProperty::FrameHeight, 10000);
}

void USBCam::updateProgress()
{
    if (progress)
        progress(2);
}

bool USBCam::getOpen() const
{
    return usb_cam && usb_cam->open.load();
}

bool USBCam::setOpen()
{
    std::lock_guard guard(usb_cam->lock);
    if (!usb_cam->capture)
        usb_cam->capture = CameraFinderUtility::makeCapture(address);
    usb_cam->open = usb_cam->capture->open();
    return usb_cam->open;
}

double USBCam::getCamWidth()
{
    return getCamProp(CameraProperty::FrameWidth);
}

double USBCam::getCamProp(CameraProperty property)
{
    std::lock_guard guard(usb_cam->lock);
    return usb_cam->capture ? usb_cam->capture->get(property) : 0.0;
}

void USBCam::setCamProp(CameraProperty property, double value)
{
    std::lock_guard guard(usb_cam->lock);
    if (usb_cam->capture)
        usb_cam->capture->set(property, value);
}

bool USBCam::testCamProp(CameraProperty property, double value)
{
    setCamProp(property, value);
    return getCamProp(property) == value;
}

void USBCam::stopCamera()
{
    std::lock_guard guard(usb_cam->lock);
    if (usb_cam->capture)
        usb_cam->capture->release();
    usb_cam->open = false;
}

bool USBCam::read(TimedFrame& frame)
{
    std::lock_guard guard(usb_cam->lock);
    if (!usb_cam->open || !usb_cam->capture)
        return false;
    return usb_cam->capture->read(frame);
}

} // namespace nembra
