// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimulatedBackend.h"

#include "SimulatedCapture.h"

#include <cstdlib>
#include <filesystem>

namespace nembra {

std::vector<std::string> SimulatedBackend::files()
{
    std::vector<std::string> files;
    const char* variable = std::getenv(VARIABLE);
    std::string rest = variable ? variable : "";
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t end = std::min(rest.find(':', start), rest.size());
        if (end > start)
            files.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return files;
}

std::string SimulatedBackend::fileOf(int address)
{
    const std::vector<std::string> all = files();
    const int position = address - ADDRESS_BASE;
    if (position < 0 || position >= static_cast<int>(all.size()))
        return {};
    return all[static_cast<std::size_t>(position)];
}

std::vector<CameraInfo> SimulatedBackend::enumerate() const
{
    std::vector<CameraInfo> cameras;
    const std::vector<std::string> all = files();
    for (std::size_t position = 0; position < all.size(); ++position) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(all[position], error))
            continue;
        const std::string name
            = position == 0 ? "Simulated camera" : "Simulated camera " + std::to_string(position + 1);
        cameras.push_back({ADDRESS_BASE + static_cast<int>(position), name});
    }
    return cameras;
}

std::unique_ptr<CameraCapture> SimulatedBackend::capture(int address) const
{
    const std::string file = fileOf(address);
    if (file.empty())
        return nullptr;
    return std::make_unique<SimulatedCapture>(file);
}

} // namespace nembra
