// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "models/CameraCapture.h"

#include <QPointer>
#include <QProgressBar>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// One camera, opened at its largest frame size in Motion-JPEG. Constructed on the
// user-interface thread at start-up (advancing the splash bar) or inside an open
// worker later. It has no thread of its own.
//
// Threading: reads (on the frame worker), property calls and releases may come from
// different threads; a lock shared with the capture makes a release wait until a read
// in progress has returned, so the two never overlap. getOpen() does not wait.
class USBCam {
public:
    // The capture with its lock, shared by every USBCam that adopted it: releasing it
    // through one holder closes it for all.
    struct SharedCapture {
        std::mutex lock;
        std::unique_ptr<CameraCapture> capture;
        std::atomic<bool> open{false};
        ~SharedCapture();
    };

    // Opens the camera at `address`, or adopts `cam`'s capture when that is open (then
    // nothing else happens: no progress, no format or size request). A full open
    // advances `progressbar` by 2 at each of its four steps.
    USBCam(int address, const USBCam* cam = nullptr, QProgressBar* progressbar = nullptr);

    int address;
    std::shared_ptr<SharedCapture> usb_cam;
    QPointer<QProgressBar> progressbar;

    void initialiseCamera(const USBCam* cam);
    // Asks for 10000 x 10000 so that the driver settles on its largest frame size.
    void setResolution();
    void updateProgress();
    bool getOpen() const;
    // Reopens the device without asking for the format or size again; true when open.
    bool setOpen();
    double getCamWidth();
    // Capture properties by their short name: "FRAME_WIDTH" for cv::CAP_PROP_FRAME_WIDTH.
    // An unknown name throws std::invalid_argument.
    double getCamProp(const QString& name);
    void setCamProp(const QString& name, double value);
    // Sets the property and reads it back: true only if the camera kept the value exactly.
    bool testCamProp(const QString& name, double value);
    // Releases the capture; waits for a read in progress.
    void stopCamera();
    // Reads the next frame; false when the capture is closed or the read failed.
    bool read(cv::Mat& frame);
};
