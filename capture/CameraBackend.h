// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CameraCapture.h"

#include <memory>
#include <string>
#include <vector>

namespace nembra {

// A camera the user can choose: its address (what opens it) and its name.
struct CameraInfo {
    int address = 0;
    std::string name;
    bool operator==(const CameraInfo&) const = default;
};

// One kind of camera (V4L2 devices, simulated cameras): which of them are attached now,
// and the capture of one of them. A back end owns its own range of addresses.
class CameraBackend {
public:
    virtual ~CameraBackend() = default;
    // The cameras attached now, asked of the system afresh.
    virtual std::vector<CameraInfo> enumerate() const = 0;
    // The capture for `address`, not opened yet; none when the address is not this back
    // end's.
    virtual std::unique_ptr<CameraCapture> capture(int address) const = 0;
};

} // namespace nembra
