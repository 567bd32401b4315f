// SPDX-License-Identifier: GPL-3.0-or-later
// The camera back ends and the camera object: the camera list built from V4L2 nodes and
// simulated cameras, the simulated camera as a live source with its own capture clock,
// and USBCam's opening, adoption, properties and release.
#include "Camera.h"
#include "CameraFinderUtility.h"
#include "SimulatedCapture.h"
#include "V4L2Backend.h"

#include "../support/IndexedFrames.h"
#include "CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace nembra;
using capture_test::OnlySimulatedCameras;
using capture_test::TestFolder;
namespace fs = std::filesystem;

namespace {

// What the kernel reports for a UVC camera's two nodes.
constexpr std::uint32_t kStreaming = V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
constexpr std::uint32_t kUvcCard = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | kStreaming | V4L2_CAP_DEVICE_CAPS;
VideoNode captureNode(int index, const std::string& name)
{
    return {index, name, kUvcCard, V4L2_CAP_VIDEO_CAPTURE | kStreaming};
}
VideoNode metadataNode(int index, const std::string& name)
{
    return {index, name, kUvcCard, V4L2_CAP_META_CAPTURE | kStreaming};
}

const cv::Size kSize(320, 240);
constexpr int kSimulated = SimulatedBackend::ADDRESS_BASE;

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(indexed_video::writeIndexedVideo(video, kSize, 20.0, 5)); }
    std::string copyOfVideo(const std::string& name)
    {
        const std::string path = folder.file(name);
        fs::copy_file(video, path, fs::copy_options::overwrite_existing);
        return path;
    }

    TestFolder folder;
    const std::string video = folder.file("camera.avi"); // 320 x 240, 20 fps, 5 frames
};

// A progress callback that adds up the steps, as the splash bar does.
struct ProgressSum {
    int total = 0;
    int calls = 0;
    USBCam::Progress callback()
    {
        return [this](int step) {
            total += step;
            ++calls;
        };
    }
};

} // namespace

// ------------------------------------------------------------ the list

struct ListingCase {
    const char* name;
    std::vector<VideoNode> nodes;
    std::vector<CameraInfo> expected;
};
class CameraListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(CameraListingTest, CaptureNodesInIndexOrder)
{
    const ListingCase& listing = GetParam();
    EXPECT_EQ(V4L2Backend([&] { return listing.nodes; }).enumerate(), listing.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, CameraListingTest,
    ::testing::Values(
        ListingCase{"TwoCamerasWithMetadataNodes",
                    {captureNode(0, "HD Webcam"), metadataNode(1, "HD Webcam"), captureNode(2, "USB Microscope"),
                     metadataNode(3, "USB Microscope")},
                    {{0, "HD Webcam"}, {2, "USB Microscope"}}},
        ListingCase{"NumericOrderNotTheOrderFound",
                    {captureNode(10, "Ten"), captureNode(2, "Two"), metadataNode(11, "Ten")},
                    {{2, "Two"}, {10, "Ten"}}},
        // A kernel without per-node capabilities describes the node by its capabilities.
        ListingCase{"NoDeviceCaps",
                    {{0, "Old Cam", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING, 0},
                     {1, "Encoder", V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING, 0}},
                    {{0, "Old Cam"}}},
        ListingCase{"OutputAndRadioNodes",
                    {{0, "Loopback out", V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_OUTPUT, V4L2_CAP_VIDEO_OUTPUT},
                     {1, "Tuner", V4L2_CAP_DEVICE_CAPS | V4L2_CAP_TUNER, V4L2_CAP_TUNER}},
                    {}},
        ListingCase{"None", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Simulated cameras follow the real ones; each keeps its name and address while another
// one's file is missing; a camera counts as attached only under its address and name.
TEST_F(CameraTest, SimulatedCamerasEndTheList)
{
    const std::string first = copyOfVideo("first.avi");
    const std::string third = copyOfVideo("third.avi");
    const std::string missing = folder.file("missing.avi");
    OnlySimulatedCameras simulated(first + ":" + missing + ":" + third);
    const std::vector<VideoNode> nodes{captureNode(0, "HD Webcam"), metadataNode(1, "HD Webcam")};
    CameraFinderUtility::setBackends(
        {std::make_shared<V4L2Backend>([nodes] { return nodes; }), std::make_shared<SimulatedBackend>()});

    EXPECT_EQ(CameraFinderUtility::listCameras(),
              (std::vector<CameraInfo>{{0, "HD Webcam"}, {kSimulated, "Simulated camera"},
                                       {kSimulated + 2, "Simulated camera 3"}}));
    EXPECT_EQ(SimulatedBackend::fileOf(kSimulated + 2), third);
    EXPECT_EQ(SimulatedBackend::fileOf(0), "");
    EXPECT_TRUE(CameraFinderUtility::isListed({kSimulated + 2, "Simulated camera 3"}));
    EXPECT_FALSE(CameraFinderUtility::isListed({kSimulated + 1, "Simulated camera 3"}));

    fs::remove(first);
    EXPECT_EQ(CameraFinderUtility::getCameras(), (std::vector<std::string>{"HD Webcam", "Simulated camera 3"}));
}

// ------------------------------------------------------------ the simulated camera

TEST_F(CameraTest, SimulatedCameraLoopsItsFile)
{
    SimulatedCapture capture(video);
    ASSERT_TRUE(capture.open());
    EXPECT_EQ(capture.get(CameraProperty::FrameWidth), 320.0);
    EXPECT_EQ(capture.get(CameraProperty::FrameHeight), 240.0);
    EXPECT_EQ(capture.get(CameraProperty::FrameRate), 20.0);
    std::vector<int> indices;
    for (int i = 0; i < 7; ++i) {
        TimedFrame frame;
        ASSERT_TRUE(capture.read(frame));
        EXPECT_EQ(frame.image.type(), CV_8UC3);
        indices.push_back(indexed_video::frameIndex(frame.image));
    }
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 3, 4, 0, 1}));
}

// The simulated camera's own clock captures a frame every 1/20 s: each frame carries its
// capture time, the times lie exactly one period apart while the reader keeps up, and no
// frame is handed out before it was captured. (Loose bounds only where a busy machine
// could make the reader late.)
TEST_F(CameraTest, SimulatedCameraStampsItsFramesWithItsOwnClock)
{
    SimulatedCapture capture(video);
    const CaptureClock::time_point before_open = CaptureClock::now();
    ASSERT_TRUE(capture.open());
    const auto period = std::chrono::duration_cast<CaptureClock::duration>(std::chrono::duration<double>(0.05));
    std::vector<CaptureClock::time_point> stamps;
    for (int i = 0; i < 10; ++i) {
        TimedFrame frame;
        ASSERT_TRUE(capture.read(frame));
        EXPECT_LE(frame.captured, CaptureClock::now()) << "frame " << i << " handed out before its capture";
        stamps.push_back(frame.captured);
    }
    EXPECT_GE(stamps.front(), before_open);
    for (std::size_t i = 1; i < stamps.size(); ++i)
        EXPECT_EQ(stamps[i] - stamps[i - 1], period) << "frame " << i;
    // Ten frames at 20 a second cannot come sooner than nine periods after the first.
    EXPECT_GE(CaptureClock::now() - stamps.front(), 9 * period);
}

// Removing the file unplugs the camera: reads fail, the capture stays open.
TEST_F(CameraTest, SimulatedCameraUnplugged)
{
    const std::string path = copyOfVideo("unplugged.avi");
    SimulatedCapture capture(path);
    ASSERT_TRUE(capture.open());
    TimedFrame frame;
    ASSERT_TRUE(capture.read(frame));
    fs::remove(path);
    EXPECT_FALSE(capture.read(frame));
    EXPECT_TRUE(capture.isOpened());
    EXPECT_FALSE(capture.open());
}

// ------------------------------------------------------------ USBCam

// A full open takes four steps of 2, with a progress callback or without one; the
// simulated camera keeps its one size, whatever was asked for.
TEST_F(CameraTest, OpenReportsItsStepsAndAsksForTheLargestSize)
{
    OnlySimulatedCameras simulated(copyOfVideo("usb.avi"));
    ProgressSum progress;
    USBCam cam(kSimulated, nullptr, progress.callback());
    EXPECT_EQ(progress.total, 8);
    EXPECT_EQ(progress.calls, 4);
    ASSERT_TRUE(cam.getOpen());
    EXPECT_EQ(cam.getCamWidth(), 320.0);
    EXPECT_EQ(cam.getCamProp(CameraProperty::FrameHeight), 240.0);

    USBCam without_progress(kSimulated);
    EXPECT_TRUE(without_progress.getOpen());
    EXPECT_NE(without_progress.usb_cam, cam.usb_cam);
}

// testCamProp is true only when the camera kept the value exactly.
struct PropertyCase {
    const char* name;
    CameraProperty property;
    double value;
    bool kept;
};
class CameraPropertyTest : public CameraTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(CameraPropertyTest, KeptOnlyWhenReadBackEqual)
{
    OnlySimulatedCameras simulated(video);
    USBCam cam(kSimulated);
    ASSERT_TRUE(cam.getOpen());
    EXPECT_EQ(cam.testCamProp(GetParam().property, GetParam().value), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Properties, CameraPropertyTest,
                         ::testing::Values(PropertyCase{"WidthTheCameraClamps", CameraProperty::FrameWidth, 10000, false},
                                           PropertyCase{"HeightTheCameraClamps", CameraProperty::FrameHeight, 10000,
                                                        false},
                                           PropertyCase{"TheWidthItHas", CameraProperty::FrameWidth, 320, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An open camera is adopted, whatever the address: shared, not reopened, no progress; its
// capture closed, the next camera opens afresh at its own address.
TEST_F(CameraTest, AdoptingAnOpenCamera)
{
    OnlySimulatedCameras simulated(video);
    USBCam first(kSimulated);
    ASSERT_TRUE(first.getOpen());
    ProgressSum progress;
    USBCam second(63, &first, progress.callback());
    EXPECT_EQ(progress.total, 0);
    EXPECT_EQ(second.usb_cam, first.usb_cam);
    TimedFrame frame;
    EXPECT_TRUE(second.read(frame));
    second.stopCamera();
    EXPECT_FALSE(first.getOpen());
    EXPECT_FALSE(first.read(frame));

    USBCam third(kSimulated, &first, progress.callback());
    EXPECT_EQ(progress.total, 8);
    EXPECT_TRUE(third.getOpen());
    EXPECT_NE(third.usb_cam, first.usb_cam);
}

TEST_F(CameraTest, StopAndReopen)
{
    OnlySimulatedCameras simulated(video);
    USBCam cam(kSimulated);
    cam.stopCamera();
    EXPECT_FALSE(cam.getOpen());
    TimedFrame frame;
    EXPECT_FALSE(cam.read(frame));
    ASSERT_TRUE(cam.setOpen());
    EXPECT_TRUE(cam.getOpen());
    ASSERT_TRUE(cam.read(frame));
    EXPECT_EQ(frame.image.size(), kSize);
}

// A device that does not exist stays closed; nothing throws.
TEST_F(CameraTest, MissingDeviceStaysClosed)
{
    OnlySimulatedCameras simulated("");
    ProgressSum progress;
    USBCam cam(63, nullptr, progress.callback());
    EXPECT_FALSE(cam.getOpen());
    EXPECT_EQ(progress.total, 8);
    EXPECT_FALSE(cam.setOpen());
}

// A release from another thread waits for the read in progress: that read still
// delivers its frame, and the capture is closed after it.
TEST_F(CameraTest, ReleaseWaitsForTheReadInProgress)
{
    const std::string slow = folder.file("slow.avi");
    ASSERT_TRUE(indexed_video::writeIndexedVideo(slow, kSize, 1.0, 3));
    OnlySimulatedCameras simulated(slow);
    USBCam cam(kSimulated);
    TimedFrame frame;
    ASSERT_TRUE(cam.read(frame)); // the first frame is due at once, the next a second later

    std::atomic<bool> reading{false};
    bool delivered = false;
    TimedFrame second;
    std::thread reader([&] {
        reading = true;
        delivered = cam.read(second);
    });
    while (!reading)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cam.stopCamera();
    reader.join();
    EXPECT_TRUE(delivered);
    EXPECT_EQ(indexed_video::frameIndex(second.image), 1);
    EXPECT_FALSE(cam.getOpen());
}
