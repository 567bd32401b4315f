// SPDX-License-Identifier: GPL-3.0-or-later
// The camera session over a camera the test drives: the display is told of a waiting
// frame once until it takes the newest one; stopping never waits longer than it is told
// to, also when a read does not return, and the camera is released by the loop itself
// once the read is over; a camera that stops delivering ends the loop as lost.
#include "CameraSession.h"

#include "CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace nembra;
using capture_test::eventually;
using capture_test::ScriptedBackend;
using capture_test::ScriptedCapture;

namespace {

TimedFrame numbered(int index, double seconds = 0.0)
{
    static const CaptureClock::time_point start = CaptureClock::now();
    return {cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(index)),
            start + std::chrono::duration_cast<CaptureClock::duration>(std::chrono::duration<double>(seconds))};
}
int indexOf(const cv::Mat& frame) { return frame.at<cv::Vec3b>(0, 0)[0]; }

class CameraSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CameraFinderUtility::setBackends({std::make_shared<ScriptedBackend>(camera)});
        session = std::make_unique<CameraSession>(std::make_shared<USBCam>(ScriptedBackend::ADDRESS),
                                                  CameraSession::Callbacks{[this] { ++announced; },
                                                                           [this](bool lost) {
                                                                               ended_lost = lost;
                                                                               ++ended;
                                                                           }});
    }
    void TearDown() override
    {
        {
            std::lock_guard guard(camera->lock);
            camera->blocked = false;
            camera->failing = true;
        }
        camera->changed.notify_all();
        session->stop(std::chrono::seconds(5));
        session.reset();
        CameraFinderUtility::setBackends({});
    }
    void deliver(const TimedFrame& frame)
    {
        {
            std::lock_guard guard(camera->lock);
            camera->frames.push_back(frame);
        }
        camera->changed.notify_all();
    }
    template <typename Field>
    Field read(Field ScriptedCapture::Shared::*field)
    {
        std::lock_guard guard(camera->lock);
        return camera.get()->*field;
    }

    std::shared_ptr<ScriptedCapture::Shared> camera = std::make_shared<ScriptedCapture::Shared>();
    std::unique_ptr<CameraSession> session;
    std::atomic<int> announced{0};
    std::atomic<int> ended{0};
    std::atomic<bool> ended_lost{false};
};

} // namespace

// One announcement until the display takes a frame, and what it takes is the newest: a
// slow display never has a backlog of frames.
TEST_F(CameraSessionTest, DisplayIsToldOnceAndTakesTheNewest)
{
    session->start();
    deliver(numbered(1));
    ASSERT_TRUE(eventually([&] { return announced == 1; }));
    deliver(numbered(2));
    deliver(numbered(3));
    ASSERT_TRUE(eventually([&] { return session->newest().number == 3; }));
    EXPECT_EQ(announced, 1);
    const std::optional<TimedFrame> shown = session->takeDisplayFrame();
    ASSERT_TRUE(shown);
    EXPECT_EQ(indexOf(shown->image), 3);
    EXPECT_FALSE(session->takeDisplayFrame());
    deliver(numbered(4));
    ASSERT_TRUE(eventually([&] { return announced == 2; }));
    EXPECT_EQ(indexOf(session->takeDisplayFrame()->image), 4);
    EXPECT_EQ(indexOf(session->newest().frame), 4);
}

// The rate over the capture times: frames 0.1 s apart are 10 a second.
TEST_F(CameraSessionTest, DeliveredRateFromCaptureTimes)
{
    session->start();
    EXPECT_EQ(session->deliveredRate(), 0.0);
    for (int i = 0; i < 6; ++i)
        deliver(numbered(i, 0.1 * i));
    ASSERT_TRUE(eventually([&] { return session->newest().number == 6; }));
    EXPECT_NEAR(session->deliveredRate(), 10.0, 1e-6);
}

// A read that does not return: stop() returns after the wait it was given with the loop
// still inside the read, the camera unreleased and no callback called after; once the
// read returns the loop releases the camera itself.
TEST_F(CameraSessionTest, StopDoesNotWaitForAReadThatDoesNotReturn)
{
    session->start();
    deliver(numbered(1));
    ASSERT_TRUE(eventually([&] { return announced == 1; }));
    session->takeDisplayFrame();
    {
        std::lock_guard guard(camera->lock);
        camera->blocked = true;
    }
    deliver(numbered(2));
    ASSERT_TRUE(eventually([&] { return read(&ScriptedCapture::Shared::reads_waiting) == 1; }));
    EXPECT_GT(session->readWaiting(), CaptureClock::duration::zero());

    EXPECT_FALSE(session->stop(std::chrono::milliseconds(20)));
    EXPECT_TRUE(session->running());
    EXPECT_FALSE(read(&ScriptedCapture::Shared::released));
    EXPECT_EQ(CameraSession::abandonedLoops(), 1);

    {
        std::lock_guard guard(camera->lock);
        camera->blocked = false;
    }
    camera->changed.notify_all();
    ASSERT_TRUE(eventually([&] { return !session->running(); }));
    EXPECT_TRUE(read(&ScriptedCapture::Shared::released));
    EXPECT_EQ(CameraSession::abandonedLoops(), 0);
    // The frame read after the stop went nowhere; no callback came after stop().
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(ended, 0);
}

// A read failing on an open camera (unplugged) ends the loop as lost and releases it.
TEST_F(CameraSessionTest, FailedReadEndsTheLoopAsLost)
{
    session->start();
    deliver(numbered(1));
    ASSERT_TRUE(eventually([&] { return announced == 1; }));
    {
        std::lock_guard guard(camera->lock);
        camera->failing = true;
    }
    camera->changed.notify_all();
    ASSERT_TRUE(eventually([&] { return ended == 1; }));
    EXPECT_TRUE(ended_lost);
    EXPECT_FALSE(session->running());
    EXPECT_TRUE(read(&ScriptedCapture::Shared::released));
    EXPECT_TRUE(session->stop(std::chrono::milliseconds(0)));
}
