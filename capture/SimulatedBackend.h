// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CameraBackend.h"

#include <string>
#include <vector>

namespace nembra {

// The simulated cameras: one per video file named in the environment variable
// NEMBRA_SIMULATED_CAMERA (separated by ':'), listed while its file exists as
// "Simulated camera", "Simulated camera 2", ... numbered by their place in the variable,
// so that a camera keeps its name and address while another one's file is missing.
class SimulatedBackend final : public CameraBackend {
public:
    // Addresses from here up name the files: the first, the second ...
    static constexpr int ADDRESS_BASE = 1000;
    static constexpr const char* VARIABLE = "NEMBRA_SIMULATED_CAMERA";

    // The files in the order the variable names them.
    static std::vector<std::string> files();
    // The file of a simulated camera's address; empty for another address.
    static std::string fileOf(int address);

    std::vector<CameraInfo> enumerate() const override;
    std::unique_ptr<CameraCapture> capture(int address) const override;
};

} // namespace nembra
