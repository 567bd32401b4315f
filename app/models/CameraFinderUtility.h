// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

// The list of cameras the user can choose from: the V4L2 video-capture devices in
// device-index order, then the simulated cameras named by the environment variable
// NEMBRA_SIMULATED_CAMERA. Every call asks the system afresh. User-interface thread.
namespace CameraFinderUtility {

// One /dev/videoN node as the kernel describes it.
struct VideoNode {
    int index = 0;              // N of /dev/videoN
    QString name;               // the kernel's name of the node (sysfs)
    std::uint32_t capabilities = 0; // v4l2_capability.capabilities
    std::uint32_t device_caps = 0;  // v4l2_capability.device_caps
};

// A camera the user can choose: its address (what opens it, kept as the first element
// of `camera_address`) and its name.
struct CameraEntry {
    int address = 0;
    QString name;
    bool operator==(const CameraEntry&) const = default;
};

// Addresses from here up name simulated cameras (the first listed file, the second
// ...); V4L2 device numbers stay far below it.
inline constexpr int SIMULATED_CAMERA_BASE = 1000;
inline constexpr const char* SIMULATED_CAMERA_VARIABLE = "NEMBRA_SIMULATED_CAMERA";

// Whether a node can capture video: a UVC camera also creates a metadata node that
// cannot. Uses the node's own capabilities where the kernel reports them.
bool canCapture(const VideoNode& node);

// The /dev/videoN nodes of this machine, queried with VIDIOC_QUERYCAP; nodes that
// cannot be opened are left out.
QList<VideoNode> scanVideoNodes();

// Replaces the source of the nodes (tests hand in a fake set); an empty function
// restores scanVideoNodes.
void setNodeSource(std::function<QList<VideoNode>()> source);

// The files of the simulated cameras, in the order the variable names them.
QStringList simulatedCameraFiles();
// The file of a simulated camera's address; nothing for a V4L2 address.
std::optional<QString> simulatedCameraFile(int address);

// The capture nodes in index order, then one entry per simulated camera whose file
// exists: "Simulated camera", "Simulated camera 2", ... numbered by their place in
// the variable, so a camera keeps its name and address while another one's file is
// missing.
QList<CameraEntry> cameraEntries(const QList<VideoNode>& nodes, const QStringList& simulated_files);

// The cameras attached now.
QList<CameraEntry> listCameras();
// Their names, in list order.
QStringList getCameras();
// Whether the camera is still attached under the same address and name.
bool isListed(const CameraEntry& camera);

} // namespace CameraFinderUtility
