// SPDX-License-Identifier: GPL-3.0-or-later
#include "models/CameraFinderUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace CameraFinderUtility {

namespace {

// Builds the camera list from video nodes, found by a scan of /dev or supplied by a replacement
// source, and from the simulated files named in an environment variable. listCameras fetches both
// and cameraEntries filters, orders and names them; getCameras and isListed build the list anew
// through it. The replacement source is shared by the whole process and has no lock.
std::function<QList<VideoNode>()>& nodeSource()
{
    static std::function<QList<VideoNode>()> source;
    return source;
}

// The kernel's name of /dev/videoN as sysfs reports it.
QString sysfsName(int index)
{
    QFile file(QStringLiteral("/sys/class/video4linux/video%1/name").arg(index));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

std::optional<v4l2_capability> queryCapabilities(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    v4l2_capability caps{};
    int status = 0;
    do {
        // A signal can interrupt the call before it finishes, so EINTR means try again and not
        // failure.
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
    // capabilities describes the whole physical device, so a metadata node can show the capture
    // bit there. device_caps describes this node alone, but is filled in only when the flag is
    // set.
    const std::uint32_t caps = (node.capabilities & V4L2_CAP_DEVICE_CAPS) ? node.device_caps : node.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

QList<VideoNode> scanVideoNodes()
{
    static const QRegularExpression videoNode(QStringLiteral("^video(\\d+)$"));
    QList<VideoNode> nodes;
    // QDir::System is needed for device nodes to be listed.
    const QStringList entries = QDir(QStringLiteral("/dev")).entryList(QDir::System | QDir::Files);
    for (const QString& entry : entries) {
        const QRegularExpressionMatch match = videoNode.match(entry);
        if (!match.hasMatch())
            continue;
        const auto caps = queryCapabilities(QStringLiteral("/dev/") + entry);
        if (!caps)
            continue;
        VideoNode node;
        node.index = match.captured(1).toInt();
        node.name = sysfsName(node.index);
        // Without a sysfs name, the card name reported by the driver is used.
        if (node.name.isEmpty())
            node.name = QString::fromUtf8(reinterpret_cast<const char*>(caps->card)).trimmed();
        node.capabilities = caps->capabilities;
        node.device_caps = caps->device_caps;
        nodes << node;
    }
    return nodes;
}

void setNodeSource(std::function<QList<VideoNode>()> source)
{
    nodeSource() = std::move(source);
}

QStringList simulatedCameraFiles()
{
    // Empty parts take up no address: "a.mp4::b.mp4" puts b.mp4 at 1001.
    return qEnvironmentVariable(SIMULATED_CAMERA_VARIABLE).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

std::optional<QString> simulatedCameraFile(int address)
{
    const QStringList files = simulatedCameraFiles();
    const int position = address - SIMULATED_CAMERA_BASE;
    // Address 1001 gives position 1, the second file; address 2 gives -998 and so no file. Whether
    // the file exists is not checked here.
    if (position < 0 || position >= files.size())
        return std::nullopt;
    return files.at(position);
}

QList<CameraEntry> cameraEntries(const QList<VideoNode>& nodes, const QStringList& simulated_files)
{
    QList<VideoNode> capturing;
    std::copy_if(nodes.begin(), nodes.end(), std::back_inserter(capturing), canCapture);
    // Sorted by number, since a listing by name puts video10 before video2.
    std::sort(capturing.begin(), capturing.end(),
              [](const VideoNode& a, const VideoNode& b) { return a.index < b.index; });

    QList<CameraEntry> entries;
    for (const VideoNode& node : capturing)
        entries << CameraEntry{node.index, node.name};
    for (int position = 0; position < simulated_files.size(); ++position) {
        // Skipping still advances the position: if the first file is missing, the second stays
        // "Simulated camera 2" at 1001.
        if (!QFileInfo(simulated_files.at(position)).isFile())
            continue;
        const QString name = position == 0 ? QStringLiteral("Simulated camera")
                                           : QStringLiteral("Simulated camera %1").arg(position + 1);
        entries << CameraEntry{SIMULATED_CAMERA_BASE + position, name};
    }
    return entries;
}

QList<CameraEntry> listCameras()
{
    const auto& source = nodeSource();
    return cameraEntries(source ? source() : scanVideoNodes(), simulatedCameraFiles());
}

QStringList getCameras()
{
    QStringList names;
    for (const CameraEntry& entry : listCameras())
        names << entry.name;
    return names;
}

bool isListed(const CameraEntry& camera)
{
    // The name counts too, so a different camera that took over the same index does not match.
    return listCameras().contains(camera);
}

} // namespace CameraFinderUtility
