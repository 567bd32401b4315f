// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CameraCapture.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace nembra {

// One camera, opened at its largest frame size in Motion-JPEG. Constructed on the
// user-interface thread at start-up (advancing the splash screen's progress) or inside an
// open worker later. It has no thread of its own: the camera session reads it on its
// frame thread.
//
// Threading: reads, property calls and releases may come from different threads; a lock
// shared with the capture keeps a release from overlapping a read. A read that never
// returns keeps that lock, so the user-interface thread never releases a camera a session
// may still be reading: the session releases it itself when its loop ends. getOpen()
// does not wait.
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
    // Called with the step (2) at each of the four steps of a full open.
    using Progress = std::function<void(int step)>;

    // Opens the camera at `address`, or adopts `cam`'s capture when that is open (then
    // nothing else happens: no progress, no format or size request).
    explicit USBCam(int address, const USBCam* cam = nullptr, Progress progress = {});

    int address;
    std::shared_ptr<SharedCapture> usb_cam;
    Progress progress;

    void initialiseCamera(const USBCam* cam);
    // Asks for 10000 x 10000 so that the driver settles on its largest frame size.
    void setResolution();
    void updateProgress();
    bool getOpen() const;
    // Reopens the device without asking for the format or size again; true when open.
    bool setOpen();
    double getCamWidth();
    double getCamProp(CameraProperty property);
    void setCamProp(CameraProperty property, double value);
    // Sets the property and reads it back: true only if the camera kept the value exactly.
    bool testCamProp(CameraProperty property, double value);
    // Releases the capture; waits for a read in progress.
    void stopCamera();
    // Reads the next frame with its capture time; false when the capture is closed or
    // the read failed.
    bool read(TimedFrame& frame);
};

} // namespace nembra
