// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CameraBackend.h"

#include <memory>
#include <string>
#include <vector>

namespace nembra {

// The cameras the user can choose from, over every camera back end: the V4L2 capture
// devices in device-index order, then the simulated cameras. Every call asks the back
// ends afresh. Safe to call from any thread.
namespace CameraFinderUtility {

// The cameras attached now.
std::vector<CameraInfo> listCameras();
// Their names, in list order.
std::vector<std::string> getCameras();
// Whether the camera is still attached under the same address and name.
bool isListed(const CameraInfo& camera);
// The capture for a camera address (not opened yet): a V4L2 device, a simulated camera's
// file or a test's camera. An address no back end owns gives a V4L2 device that does not
// open.
std::unique_ptr<CameraCapture> makeCapture(int address);

// Replaces the back ends, in listing order (tests leave out the machine's cameras or add
// cameras of their own); an empty list restores V4L2, then the simulated cameras.
void setBackends(std::vector<std::shared_ptr<const CameraBackend>> backends);

} // namespace CameraFinderUtility

} // namespace nembra
