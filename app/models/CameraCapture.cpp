// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/CameraCapture.h"

#include "models/CameraFinderUtility.h"
#include "models/SimulatedCapture.h"
#include "models/V4L2Capture.h"

// Picks the capture class for an address: one with a listed simulated file plays that file, any
// other goes to V4L2Capture.
std::unique_ptr<CameraCapture> makeCameraCapture(int address)
{
    if (const auto file = CameraFinderUtility::simulatedCameraFile(address))
        return std::make_unique<SimulatedCapture>(file->toStdString());
    return std::make_unique<V4L2Capture>(address);
}
