// SPDX-License-Identifier: GPL-3.0-or-later
#include "V4L2Backend.h"

#include "V4L2Capture.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace nembra {

namespace {

std::string trimmed(std::string text)
{
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), space));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), space).base(), text.end());
    return text;
}

// The kernel's name of /dev/videoN as sysfs reports it.
std::string sysfsName(int index)
{
    std::ifstream file("/sys/class/video4linux/video" + std::to_string(index) + "/name");
    std::string name;
    std::getline(file, name);
    return trimmed(name);
}

std::optional<v4l2_capability> queryCapabilities(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    v4l2_capability caps{};
    int status = 0;
    do {
        status = ::ioctl(fd, VIDIOC_QUERYCAP, &caps);
    } while (status < 0 && errno == EINTR);
    ::close(fd);
    if (status < 0)
        return std::nullopt;
    return caps;
}

} // namespace

bool canCapture(const VideoNode& node)
{
    const std::uint32_t caps = (node.capabilities & V4L2_CAP_DEVICE_CAPS) ? node.device_caps : node.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

std::vector<VideoNode> scanVideoNodes()
{
    static const std::regex videoNode("^video(\\d+)$");
    std::vector<VideoNode> nodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        const std::string file = entry.path().filename().string();
        std::smatch match;
        if (!std::regex_match(file, match, videoNode))
            continue;
        const auto caps = queryCapabilities(entry.path().string());
        if (!caps)
            continue;
        VideoNode node;
        node.index = std::stoi(match[1].str());
        if (node.index >= V4L2Backend::ADDRESS_LIMIT)
            continue;
        node.name = sysfsName(node.index);
        if (node.name.empty())
            node.name = trimmed(reinterpret_cast<const char*>(caps->card));
        node.capabilities = caps->capabilities;
        node.device_caps = caps->device_caps;
        nodes.push_back(node);
    }
    return nodes;
}

std::vector<CameraInfo> V4L2Backend::enumerate() const
{
    std::vector<VideoNode> capturing;
    for (const VideoNode& node : nodes ? nodes() : std::vector<VideoNode>{})
        if (canCapture(node))
            capturing.push_back(node);
    std::sort(capturing.begin(), capturing.end(), [](const VideoNode& a, const VideoNode& b) { return a.index < b.index; });
    std::vector<CameraInfo> cameras;
    for (const VideoNode& node : capturing)
        cameras.push_back({node.index, node.name});
    return cameras;
}

std::unique_ptr<CameraCapture> V4L2Backend::capture(int address) const
{
    if (address < 0 || address >= ADDRESS_LIMIT)
        return nullptr;
    return std::make_unique<V4L2Capture>(address);
}

} // namespace nembra
