// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/Camera.h"

#include <opencv2/videoio.hpp>

#include <QHash>

#include <exception>
#include <iostream>
#include <stdexcept>
#include <typeinfo>

namespace {

// Drives one camera through a capture object that several USBCam instances may share. Construction
// adopts another instance's open capture or opens a new one, and setOpen can reopen the device
// after stopCamera. Property names are translated by propertyId before the lock is taken, so an
// unknown name throws without waiting for a read in progress. Reads, property calls and releases
// take the shared lock, while getOpen looks at the atomic flag alone.
int propertyId(const QString& name)
{
    static const QHash<QString, int> properties{
        {QStringLiteral("POS_MSEC"), cv::CAP_PROP_POS_MSEC},
        {QStringLiteral("POS_FRAMES"), cv::CAP_PROP_POS_FRAMES},
        {QStringLiteral("FRAME_WIDTH"), cv::CAP_PROP_FRAME_WIDTH},
        {QStringLiteral("FRAME_HEIGHT"), cv::CAP_PROP_FRAME_HEIGHT},
        {QStringLiteral("FPS"), cv::CAP_PROP_FPS},
        {QStringLiteral("FOURCC"), cv::CAP_PROP_FOURCC},
        {QStringLiteral("FRAME_COUNT"), cv::CAP_PROP_FRAME_COUNT},
        {QStringLiteral("FORMAT"), cv::CAP_PROP_FORMAT},
        {QStringLiteral("MODE"), cv::CAP_PROP_MODE},
        {QStringLiteral("BRIGHTNESS"), cv::CAP_PROP_BRIGHTNESS},
        {QStringLiteral("CONTRAST"), cv::CAP_PROP_CONTRAST},
        {QStringLiteral("SATURATION"), cv::CAP_PROP_SATURATION},
        {QStringLiteral("HUE"), cv::CAP_PROP_HUE},
        {QStringLiteral("GAIN"), cv::CAP_PROP_GAIN},
        {QStringLiteral("EXPOSURE"), cv::CAP_PROP_EXPOSURE},
        {QStringLiteral("CONVERT_RGB"), cv::CAP_PROP_CONVERT_RGB},
        {QStringLiteral("SHARPNESS"), cv::CAP_PROP_SHARPNESS},
        {QStringLiteral("AUTO_EXPOSURE"), cv::CAP_PROP_AUTO_EXPOSURE},
        {QStringLiteral("GAMMA"), cv::CAP_PROP_GAMMA},
        {QStringLiteral("TEMPERATURE"), cv::CAP_PROP_TEMPERATURE},
        {QStringLiteral("ZOOM"), cv::CAP_PROP_ZOOM},
        {QStringLiteral("FOCUS"), cv::CAP_PROP_FOCUS},
        {QStringLiteral("BUFFERSIZE"), cv::CAP_PROP_BUFFERSIZE},
        {QStringLiteral("AUTOFOCUS"), cv::CAP_PROP_AUTOFOCUS},
        {QStringLiteral("AUTO_WB"), cv::CAP_PROP_AUTO_WB},
        {QStringLiteral("WB_TEMPERATURE"), cv::CAP_PROP_WB_TEMPERATURE},
        {QStringLiteral("BACKLIGHT"), cv::CAP_PROP_BACKLIGHT},
    };
    const auto found = properties.constFind(name);
    if (found == properties.constEnd())
        throw std::invalid_argument("Unknown camera property: " + name.toStdString());
    return *found;
}

} // namespace

// Runs when the last USBCam sharing the capture lets go, so no other holder is left to lock out.
// The capture is null if creating it threw.
USBCam::SharedCapture::~SharedCapture()
{
    if (capture)
        capture->release();
}

USBCam::USBCam(int address, const USBCam* cam, QProgressBar* progressbar)
    : address(address)
    , progressbar(progressbar)
{
    initialiseCamera(cam);
}

void USBCam::initialiseCamera(const USBCam* cam)
{
    if (cam && cam->getOpen()) {
        usb_cam = cam->usb_cam;
        return;
    }
    // Assigned before the try block, so usb_cam is set even when opening fails and the other
    // methods can take its lock.
    usb_cam = std::make_shared<SharedCapture>();
    try {
        updateProgress();
        usb_cam->capture = makeCameraCapture(address);
        usb_cam->open = usb_cam->capture->open();
        updateProgress();
        // Motion-JPEG is what USB cameras deliver at their large frame sizes.
        usb_cam->capture->set(cv::CAP_PROP_FOURCC, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
        updateProgress();
        // setCamProp takes the lock, and std::mutex is not recursive, so this function must not
        // hold it here.
        setResolution();
        updateProgress();
    } catch (const std::exception& error) {
        // The capture library's failure is reported here only; callers ask getOpen().
        std::cout << typeid(error).name() << ": " << error.what() << std::endl;
    }
}

void USBCam::setResolution()
{
    setCamProp(QStringLiteral("FRAME_WIDTH"), 10000);
    setCamProp(QStringLiteral("FRAME_HEIGHT"), 10000);
}

void USBCam::updateProgress()
{
    // The QPointer turns null when the bar is destroyed, and later steps then skip the update.
    if (progressbar)
        progressbar->setValue(progressbar->value() + 2);
}

bool USBCam::getOpen() const
{
    return usb_cam && usb_cam->open.load();
}

bool USBCam::setOpen()
{
    std::lock_guard guard(usb_cam->lock);
    // The capture is still missing if its creation threw during construction; this call tries
    // again.
    if (!usb_cam->capture)
        usb_cam->capture = makeCameraCapture(address);
    usb_cam->open = usb_cam->capture->open();
    return usb_cam->open;
}

double USBCam::getCamWidth()
{
    return getCamProp(QStringLiteral("FRAME_WIDTH"));
}

double USBCam::getCamProp(const QString& name)
{
    const int id = propertyId(name);
    std::lock_guard guard(usb_cam->lock);
    // Without a capture the result is 0.0, which a caller cannot tell from a property whose value
    // is 0.
    return usb_cam->capture ? usb_cam->capture->get(id) : 0.0;
}

void USBCam::setCamProp(const QString& name, double value)
{
    const int id = propertyId(name);
    std::lock_guard guard(usb_cam->lock);
    if (usb_cam->capture)
        usb_cam->capture->set(id, value);
}

bool USBCam::testCamProp(const QString& name, double value)
{
    setCamProp(name, value);
    // The comparison is exact: asking for a width of 10000 on a camera that settles at 1920 gives
    // false. The lock is released between the two calls, so another thread's change can come in
    // between.
    return getCamProp(name) == value;
}

void USBCam::stopCamera()
{
    std::lock_guard guard(usb_cam->lock);
    // The capture object itself is kept, so setOpen can open it again.
    if (usb_cam->capture)
        usb_cam->capture->release();
    usb_cam->open = false;
}

bool USBCam::read(cv::Mat& frame)
{
    std::lock_guard guard(usb_cam->lock);
    // Checked under the lock, because stopCamera may have run while this thread waited for it.
    if (!usb_cam->open || !usb_cam->capture)
        return false;
    // A failed read leaves the open flag set, so a lost camera shows in this return value and not
    // in getOpen.
    return usb_cam->capture->read(frame);
}
