// SPDX-License-Identifier: GPL-3.0-or-later
#include "CameraFinderUtility.h"

#include "SimulatedBackend.h"
#include "V4L2Backend.h"
#include "V4L2Capture.h"

#include <algorithm>
#include <mutex>

namespace nembra::CameraFinderUtility {

namespace {

using Backends = std::vector<std::shared_ptr<const CameraBackend>>;

Backends defaultBackends()
{
    return {std::make_shared<V4L2Backend>(), std::make_shared<SimulatedBackend>()};
}

std::mutex& backendLock()
{
    static std::mutex lock;
    return lock;
}

Backends& installed()
{
    static Backends backends = defaultBackends();
    return backends;
}

Backends current()
{
    std::lock_guard guard(backendLock());
    return installed();
}

} // namespace

std::vector<CameraInfo> listCameras()
{
    std::vector<CameraInfo> cameras;
    for (const auto& backend : current()) {
        std::vector<CameraInfo> found = backend->enumerate();
        cameras.insert(cameras.end(), found.begin(), found.end());
    }
    return cameras;
}

std::vector<std::string> getCameras()
{
    std::vector<std::string> names;
    for (const CameraInfo& camera : listCameras())
        names.push_back(camera.name);
    return names;
}

bool isListed(const CameraInfo& camera)
{
    const std::vector<CameraInfo> cameras = listCameras();
    return std::find(cameras.begin(), cameras.end(), camera) != cameras.end();
}

std::unique_ptr<CameraCapture> makeCapture(int address)
{
    for (const auto& backend : current())
        if (std::unique_ptr<CameraCapture> capture = backend->capture(address))
            return capture;
    return std::make_unique<V4L2Capture>(address);
}

void setBackends(Backends backends)
{
    std::lock_guard guard(backendLock());
    installed() = backends.empty() ? defaultBackends() : std::move(backends);
}

} // namespace nembra::CameraFinderUtility
