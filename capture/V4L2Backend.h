// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CameraBackend.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nembra {

// One /dev/videoN node as the kernel describes it.
struct VideoNode {
    int index = 0;                  // N of /dev/videoN
    std::string name;               // the kernel's name of the node (sysfs)
    std::uint32_t capabilities = 0; // v4l2_capability.capabilities
    std::uint32_t device_caps = 0;  // v4l2_capability.device_caps
};

// Whether a node can capture video: a UVC camera also creates a metadata node that
// cannot. Uses the node's own capabilities where the kernel reports them.
bool canCapture(const VideoNode& node);

// The /dev/videoN nodes of this machine, queried with VIDIOC_QUERYCAP; nodes that cannot
// be opened are left out.
std::vector<VideoNode> scanVideoNodes();

// The USB cameras: every V4L2 node that can capture video, in device-index order, named as
// the kernel names it; address N opens /dev/videoN.
class V4L2Backend final : public CameraBackend {
public:
    // `nodes` lists the nodes (tests hand in a fake set).
    explicit V4L2Backend(std::function<std::vector<VideoNode>()> nodes = scanVideoNodes) : nodes(std::move(nodes)) {}

    std::vector<CameraInfo> enumerate() const override;
    std::unique_ptr<CameraCapture> capture(int address) const override;

    // Device numbers stay below this; the other back ends' addresses start here.
    static constexpr int ADDRESS_LIMIT = 1000;

private:
    std::function<std::vector<VideoNode>()> nodes;
};

} // namespace nembra
