// SPDX-License-Identifier: GPL-3.0-or-later
// The camera model: the camera list built from V4L2 nodes and simulated cameras, the
// simulated camera as a live source, and USBCam's opening, adoption, properties and
// release.
#include "models/Camera.h"
#include "models/CameraFinderUtility.h"
#include "models/SimulatedCapture.h"
#include "support/IndexedVideo.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <linux/videodev2.h>

#include <atomic>
#include <thread>

using CameraFinderUtility::CameraEntry;
using CameraFinderUtility::VideoNode;

Q_DECLARE_METATYPE(QList<VideoNode>)
Q_DECLARE_METATYPE(QList<CameraEntry>)

namespace {

// What the kernel reports for a UVC camera's two nodes and for older kernels.
constexpr std::uint32_t kStreaming = V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
constexpr std::uint32_t kUvcCard = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | kStreaming | V4L2_CAP_DEVICE_CAPS;
VideoNode captureNode(int index, const QString& name)
{
    return {index, name, kUvcCard, V4L2_CAP_VIDEO_CAPTURE | kStreaming};
}
VideoNode metadataNode(int index, const QString& name)
{
    return {index, name, kUvcCard, V4L2_CAP_META_CAPTURE | kStreaming};
}

} // namespace

class CameraModelTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir folder;
    QString video;             // 320 x 240, 20 fps, 5 frames
    const cv::Size size{320, 240};

    QString copyOfVideo(const QString& name)
    {
        const QString path = folder.filePath(name);
        QFile::remove(path);
        return QFile::copy(video, path) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        video = folder.filePath(QStringLiteral("camera.avi"));
        QVERIFY(indexed_video::writeIndexedVideo(video, size, 20.0, 5));
        // The cameras of this machine stay out of the tests.
        CameraFinderUtility::setNodeSource([] { return QList<VideoNode>{}; });
    }
    void cleanupTestCase()
    {
        CameraFinderUtility::setNodeSource({});
        qunsetenv(CameraFinderUtility::SIMULATED_CAMERA_VARIABLE);
    }

    // ------------------------------------------------------------ the list

    void listing_data()
    {
        QTest::addColumn<QList<VideoNode>>("nodes");
        QTest::addColumn<QList<CameraEntry>>("expected");
        QTest::newRow("two cameras with metadata nodes")
            << QList<VideoNode>{captureNode(0, "HD Webcam"), metadataNode(1, "HD Webcam"),
                                captureNode(2, "USB Microscope"), metadataNode(3, "USB Microscope")}
            << QList<CameraEntry>{{0, "HD Webcam"}, {2, "USB Microscope"}};
        QTest::newRow("numeric order, not the order found")
            << QList<VideoNode>{captureNode(10, "Ten"), captureNode(2, "Two"), metadataNode(11, "Ten")}
            << QList<CameraEntry>{{2, "Two"}, {10, "Ten"}};
        // A kernel without per-node capabilities describes the node by its capabilities.
        QTest::newRow("no device caps")
            << QList<VideoNode>{{0, "Old Cam", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING, 0},
                                {1, "Encoder", V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING, 0}}
            << QList<CameraEntry>{{0, "Old Cam"}};
        QTest::newRow("output and radio nodes")
            << QList<VideoNode>{{0, "Loopback out", V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_OUTPUT,
                                 V4L2_CAP_VIDEO_OUTPUT},
                                {1, "Tuner", V4L2_CAP_DEVICE_CAPS | V4L2_CAP_TUNER, V4L2_CAP_TUNER}}
            << QList<CameraEntry>{};
        QTest::newRow("none") << QList<VideoNode>{} << QList<CameraEntry>{};
    }
    void listing()
    {
        QFETCH(QList<VideoNode>, nodes);
        QFETCH(QList<CameraEntry>, expected);
        QCOMPARE(CameraFinderUtility::cameraEntries(nodes, {}), expected);
    }

    // Simulated cameras follow the real ones; each keeps its name and address while
    // another one's file is missing.
    void simulatedCamerasEndTheList()
    {
        const QString first = copyOfVideo(QStringLiteral("first.avi"));
        const QString third = copyOfVideo(QStringLiteral("third.avi"));
        const QString missing = folder.filePath(QStringLiteral("missing.avi"));
        const QList<VideoNode> nodes{captureNode(0, "HD Webcam"), metadataNode(1, "HD Webcam")};
        const int base = CameraFinderUtility::SIMULATED_CAMERA_BASE;
        QCOMPARE(CameraFinderUtility::cameraEntries(nodes, {first, missing, third}),
                 (QList<CameraEntry>{{0, "HD Webcam"}, {base, "Simulated camera"}, {base + 2, "Simulated camera 3"}}));

        qputenv(CameraFinderUtility::SIMULATED_CAMERA_VARIABLE, (first + ":" + missing + ":" + third).toUtf8());
        CameraFinderUtility::setNodeSource([nodes] { return nodes; });
        QCOMPARE(CameraFinderUtility::getCameras(),
                 (QStringList{"HD Webcam", "Simulated camera", "Simulated camera 3"}));
        QCOMPARE(CameraFinderUtility::simulatedCameraFile(base + 2), std::optional<QString>(third));
        QVERIFY(!CameraFinderUtility::simulatedCameraFile(0));
        QVERIFY(CameraFinderUtility::isListed({base + 2, "Simulated camera 3"}));
        // Same name, another address: not the chosen camera.
        QVERIFY(!CameraFinderUtility::isListed({base + 1, "Simulated camera 3"}));

        QVERIFY(QFile::remove(first));
        QCOMPARE(CameraFinderUtility::getCameras(), (QStringList{"HD Webcam", "Simulated camera 3"}));
        CameraFinderUtility::setNodeSource([] { return QList<VideoNode>{}; });
        qunsetenv(CameraFinderUtility::SIMULATED_CAMERA_VARIABLE);
        QVERIFY(CameraFinderUtility::getCameras().isEmpty());
    }

    // ------------------------------------------------------------ the simulated camera

    void simulatedCameraLoopsItsFile()
    {
        SimulatedCapture capture(video.toStdString());
        QVERIFY(capture.open());
        QCOMPARE(capture.get(cv::CAP_PROP_FRAME_WIDTH), 320.0);
        QCOMPARE(capture.get(cv::CAP_PROP_FRAME_HEIGHT), 240.0);
        QList<int> indices;
        for (int i = 0; i < 7; ++i) {
            cv::Mat frame;
            QVERIFY(capture.read(frame));
            QCOMPARE(frame.type(), CV_8UC3);
            indices << indexed_video::frameIndex(frame);
        }
        QCOMPARE(indices, (QList<int>{0, 1, 2, 3, 4, 0, 1}));
    }

    // A new frame only when its time has come: ten frames at 20 per second cannot come
    // sooner than nine frame periods after the open, which makes the first one due.
    // (A lower bound only: a busy machine makes it slower, never faster. The clock starts
    // before the open: a first read that comes late lets the next frame follow sooner, so
    // timing from the first frame's return would not bound them.)
    void simulatedCameraKeepsItsFrameRate()
    {
        SimulatedCapture capture(video.toStdString());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(capture.open());
        cv::Mat frame;
        QVERIFY(capture.read(frame));
        for (int i = 1; i < 10; ++i)
            QVERIFY(capture.read(frame));
        QVERIFY2(clock.elapsed() >= 9 * 50 - 5, qPrintable(QString::number(clock.elapsed())));
    }

    // Removing the file unplugs the camera: reads fail, the capture stays open.
    void simulatedCameraUnplugged()
    {
        const QString path = copyOfVideo(QStringLiteral("unplugged.avi"));
        SimulatedCapture capture(path.toStdString());
        QVERIFY(capture.open());
        cv::Mat frame;
        QVERIFY(capture.read(frame));
        QVERIFY(QFile::remove(path));
        QVERIFY(!capture.read(frame));
        QVERIFY(capture.isOpened());
        QVERIFY(!capture.open());
    }

    // ------------------------------------------------------------ USBCam

    void openAdvancesTheBarAndAsksForTheLargestSize()
    {
        const QString path = copyOfVideo(QStringLiteral("usb.avi"));
        qputenv(CameraFinderUtility::SIMULATED_CAMERA_VARIABLE, path.toUtf8());
        const int address = CameraFinderUtility::SIMULATED_CAMERA_BASE;
        QProgressBar bar;
        bar.setMaximum(100);
        bar.setValue(3);
        USBCam cam(address, nullptr, &bar);
        QCOMPARE(bar.value(), 11);
        QVERIFY(cam.getOpen());
        // The simulated camera keeps its one size, whatever was asked for.
        QCOMPARE(cam.getCamWidth(), 320.0);
        QCOMPARE(cam.getCamProp(QStringLiteral("FRAME_HEIGHT")), 240.0);

        USBCam without_bar(address);
        QVERIFY(without_bar.getOpen());
        QVERIFY(without_bar.usb_cam != cam.usb_cam);
        qunsetenv(CameraFinderUtility::SIMULATED_CAMERA_VARIABLE);
    }

    void testCamProp_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("kept");
        QTest::newRow("width the camera clamps") << "FRAME_WIDTH" << 10000.0 << false;
        QTest::newRow("height the camera clamps") << "FRAME_HEIGHT" << 10000.0 << false;
        QTest::newRow("the width it has") << "FRAME_WIDTH" << 320.0 << true;
    }
    void testCamProp()
    {
        QFETCH(QString, name);
        QFETCH(double, value);
        QFETCH(bool, kept);
        qputenv(CameraFinderUtility::SIMULATED_CAMERA_VARIABLE, video.toUtf8());
        USBCam cam(CameraFinderUtility::SIMULATED_CAMERA_BASE);
        QVERIFY(cam.getOpen());
        QCOMPARE(cam.testCamProp(name, value), kept);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, cam.getCamProp(QStringLiteral("NO_SUCH_PROPERTY")));
        qunsetenv(CameraFinderUtility::SIMULATED_CAMERA_VARIABLE);
    }

    // An open camera is adopted, whatever the address: shared, not reopened, no progress.
    void adoptingAnOpenCamera()
    {
        qputenv(CameraFinderUtility::SIMULATED_CAMERA_VARIABLE, video.toUtf8());
        USBCam first(CameraFinderUtility::SIMULATED_CAMERA_BASE);
        QVERIFY(first.getOpen());
        QProgressBar bar;
        bar.setMaximum(100);
        bar.setValue(3);
        USBCam second(63, &first, &bar);
        QCOMPARE(bar.value(), 3);
        QCOMPARE(second.usb_cam, first.usb_cam);
        cv::Mat frame;
        QVERIFY(second.read(frame));
        second.stopCamera();
        QVERIFY(!first.getOpen());
        QVERIFY(!first.read(frame));

        // Its capture closed, the next camera opens afresh at its own address.
        USBCam third(CameraFinderUtility::SIMULATED_CAMERA_BASE, &first, &bar);
        QCOMPARE(bar.value(), 11);
        QVERIFY(third.getOpen());
        QVERIFY(third.usb_cam != first.usb_cam);
        qunsetenv(CameraFinderUtility::SIMULATED_CAMERA_VARIABLE);
    }

    void stopAndReopen()
    {
        qputenv(CameraFinderUtility::SIMULATED_CAMERA_VARIABLE, video.toUtf8());
        USBCam cam(CameraFinderUtility::SIMULATED_CAMERA_BASE);
        cam.stopCamera();
        QVERIFY(!cam.getOpen());
        cv::Mat frame;
        QVERIFY(!cam.read(frame));
        QVERIFY(cam.setOpen());
        QVERIFY(cam.getOpen());
        QVERIFY(cam.read(frame));
        QCOMPARE(frame.size(), cv::Size(320, 240));
        qunsetenv(CameraFinderUtility::SIMULATED_CAMERA_VARIABLE);
    }

    // A device that does not exist stays closed; nothing throws.
    void missingDeviceStaysClosed()
    {
        QProgressBar bar;
        bar.setMaximum(100);
        bar.setValue(0);
        USBCam cam(63, nullptr, &bar);
        QVERIFY(!cam.getOpen());
        QCOMPARE(bar.value(), 8);
        QVERIFY(!cam.setOpen());
    }

    // A release from another thread waits for the read in progress: that read still
    // delivers its frame, and the capture is closed after it.
    void releaseWaitsForTheReadInProgress()
    {
        const QString slow = folder.filePath(QStringLiteral("slow.avi"));
        QVERIFY(indexed_video::writeIndexedVideo(slow, size, 1.0, 3));
        qputenv(CameraFinderUtility::SIMULATED_CAMERA_VARIABLE, slow.toUtf8());
        USBCam cam(CameraFinderUtility::SIMULATED_CAMERA_BASE);
        cv::Mat frame;
        QVERIFY(cam.read(frame)); // the first frame is due at once, the next a second later

        std::atomic<bool> reading{false};
        bool delivered = false;
        cv::Mat second;
        std::thread reader([&] {
            reading = true;
            delivered = cam.read(second);
        });
        QTRY_VERIFY(reading.load());
        QTest::qWait(100);
        cam.stopCamera();
        reader.join();
        QVERIFY(delivered);
        QCOMPARE(indexed_video::frameIndex(second), 1);
        QVERIFY(!cam.getOpen());
        qunsetenv(CameraFinderUtility::SIMULATED_CAMERA_VARIABLE);
    }
};

QTEST_MAIN(CameraModelTest)
#include "camera_model_test.moc"
