// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder fed with camera frames whose capture times the test sets and whose index
// each frame's pixels carry: the file read back by FFmpeg holds, for each slot it kept, a
// frame captured within half an increment of the time a reader gives that frame (the
// file's rate, or the time table beside it when slots were left out or the file plays at
// another rate); the file is readable while the recording still runs; Stop, a lost
// camera, a frame that cannot be written and a recording without frames.
#include "ExperimentClass.h"
#include "FrameTimeTable.h"
#include "TimeTable.h"
#include "VideoRecorder.h"

#include "../support/IndexedFrames.h"
#include "CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>

#include <atomic>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>

using namespace nembra;
using capture_test::eventually;
using capture_test::TestFolder;
namespace fs = std::filesystem;

namespace {

const cv::Size kSize(160, 120);
const cv::Scalar kBackground(200, 100, 50);

// Camera frame `index`, captured `seconds` after the camera's start.
TimedFrame cameraFrame(int index, double seconds, cv::Size size = kSize)
{
    static const CaptureClock::time_point start = CaptureClock::now();
    return {indexed_video::indexedFrame(size, index, kBackground),
            start + std::chrono::duration_cast<CaptureClock::duration>(std::chrono::duration<double>(seconds))};
}

struct Recorded {
    std::vector<int> indices;       // the camera frame in each file frame
    double fps = 0;
    double reported_count = 0;
};

Recorded readBack(const std::string& path)
{
    Recorded recorded;
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    if (!capture.isOpened())
        return recorded;
    recorded.fps = capture.get(cv::CAP_PROP_FPS);
    recorded.reported_count = capture.get(cv::CAP_PROP_FRAME_COUNT);
    cv::Mat frame;
    while (capture.read(frame) && !frame.empty())
        recorded.indices.push_back(indexed_video::frameIndex(frame));
    return recorded;
}

class VideoRecorderTest : public ::testing::Test {
protected:
    // A recorder whose end the test waits for; progress counts the frames written.
    std::unique_ptr<VideoRecorder> start(double increment, std::size_t slots, double fps)
    {
        RecordingRequest request;
        request.path = video;
        request.increment = increment;
        request.slots = slots;
        request.fps = fps;
        request.greyscale = false;
        VideoRecorder::Callbacks callbacks;
        callbacks.progress = [this](int frames, std::size_t) { written = frames; };
        callbacks.finished = [this](const RecordingOutcome& result) {
            std::lock_guard guard(lock);
            outcome = result;
        };
        return std::make_unique<VideoRecorder>(request, callbacks);
    }
    // Offers camera frames `first` ... at `rate` a second (the times are the frames' own,
    // not the clock's), each once the writer has taken every frame queued before it, so
    // that no slot is left out because the writer fell behind, however busy the machine.
    void feed(VideoRecorder& recorder, int first, int count, double rate)
    {
        for (int i = first; i < first + count; ++i) {
            EXPECT_TRUE(eventually([&] { return recorder.framesWaiting() == 0 || recorder.finished(); }));
            recorder.offer(cameraFrame(i, i / rate));
        }
    }
    RecordingOutcome finish(VideoRecorder& recorder)
    {
        EXPECT_TRUE(recorder.waitFinished(std::chrono::seconds(20)));
        std::lock_guard guard(lock);
        return outcome;
    }

    TestFolder folder;
    const std::string video = folder.file("Video 1.avi");
    std::atomic<int> written{0};
    std::mutex lock;
    RecordingOutcome outcome;
};

// The times of the table beside a video, as the front ends read it; none without a table.
std::optional<std::vector<double>> tableTimes(const std::string& video)
{
    const std::optional<fs::path> table = timeTableBeside(video);
    if (!table)
        return std::nullopt;
    return readTimeTable(*table, {}, std::nullopt);
}

// Every file frame k was captured within half an increment of the time a reader of the
// file gives it: k / fps, or the table's time.
void expectTrueTimes(const std::string& path, const Recorded& recorded, double camera_rate, double increment)
{
    const std::optional<std::vector<double>> table = tableTimes(path);
    const FrameTimes times =
        table ? FrameTimes::listed(*table, 1.0 / recorded.fps) : FrameTimes::everyInterval(1.0 / recorded.fps);
    const int first = recorded.indices.empty() ? 0 : recorded.indices.front();
    for (std::size_t k = 0; k < recorded.indices.size(); ++k) {
        const double captured = (recorded.indices[k] - first) / camera_rate;
        const double reported = toDouble(times.at(static_cast<std::int64_t>(k)));
        EXPECT_LE(std::abs(captured - reported), increment / 2 + 1e-9)
            << "file frame " << k << " holds camera frame " << recorded.indices[k] << " captured at " << captured
            << " s, reported at " << reported << " s";
    }
}

} // namespace

struct TimesCase {
    const char* name;
    double camera_rate; // frames a second
    double increment;
    std::size_t slots;
    double fps;         // the file's rate
    int frames;         // in the file
    bool table;         // a time table beside it
};
class RecorderTimesTest : public VideoRecorderTest, public ::testing::WithParamInterface<TimesCase> {};

TEST_P(RecorderTimesTest, FramesCapturedWithinHalfAnIncrementOfTheirTimes)
{
    const TimesCase& times = GetParam();
    const auto recorder = start(times.increment, times.slots, times.fps);
    const double length = (times.slots - 1) * times.increment;
    feed(*recorder, 0, static_cast<int>(std::ceil((length + times.increment) * times.camera_rate)) + 1,
         times.camera_rate);
    const RecordingOutcome result = finish(*recorder);
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.frames, times.frames);
    EXPECT_EQ(result.slots_left_out, times.slots - static_cast<std::size_t>(times.frames));
    EXPECT_EQ(!result.time_table.empty(), times.table);
    EXPECT_EQ(fs::exists(FrameTimeTable::pathFor(video)), times.table);

    const Recorded recorded = readBack(video);
    ASSERT_EQ(static_cast<int>(recorded.indices.size()), times.frames);
    EXPECT_EQ(recorded.reported_count, times.frames);
    EXPECT_NEAR(recorded.fps, times.fps, 1e-9);
    expectTrueTimes(video, recorded, times.camera_rate, times.increment);
    if (times.table) {
        const std::optional<std::vector<double>> table = tableTimes(video);
        ASSERT_TRUE(table);
        EXPECT_EQ(static_cast<int>(table->size()), times.frames);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, RecorderTimesTest,
    ::testing::Values(
        // A camera faster than the slots fills each one; the file's rate tells the times.
        TimesCase{"Camera30Increment0_05", 30.0, 0.05, 21, 20.0, 21, false},
        // A 10 fps camera fills every other slot of 0.05 s: the table keeps the times.
        TimesCase{"Camera10Increment0_05", 10.0, 0.05, 21, 20.0, 11, true},
        // A time-lapse file (20 fps, a frame a second) keeps its times in the table.
        TimesCase{"TimeLapse", 4.0, 1.0, 3, 20.0, 3, true},
        // 120 s between frames, written as one frame per 120 s, not a rounded rate.
        TimesCase{"TwoMinutesAFrame", 0.05, 120.0, 2, 1.0 / 120.0, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// While the recording runs, the file opens with every frame written up to a second ago:
// nothing needs to come after them for the checkpoint.
TEST_F(VideoRecorderTest, FileIsReadableWhileTheRecordingRuns)
{
    const auto recorder = start(0.05, 1000, 20.0);
    feed(*recorder, 0, 30, 20.0);
    // Frame i decides slot i - 1: 29 are written, slot 29 waits for a nearer frame.
    ASSERT_TRUE(eventually([&] { return written == 29; }));
    const std::string copy = folder.file("copy.avi");
    ASSERT_TRUE(eventually(
        [&] {
            std::error_code ignored;
            fs::copy_file(video, copy, fs::copy_options::overwrite_existing, ignored);
            return readBack(copy).reported_count == 29;
        },
        5.0));
    const Recorded recorded = readBack(copy);
    ASSERT_EQ(recorded.indices.size(), 29u);
    for (int k = 0; k < 29; ++k)
        EXPECT_EQ(recorded.indices[static_cast<std::size_t>(k)], k);
    recorder->stop();
    EXPECT_EQ(finish(*recorder).frames, 30);
}

// Stop and a lost camera end the recording with what the file holds; the lost camera
// says so.
TEST_F(VideoRecorderTest, StopAndLostCamera)
{
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "camera lost" : "Stop");
        fs::remove(video);
        const auto recorder = start(0.1, 100, 10.0);
        feed(*recorder, 0, 6, 10.0);
        if (lost)
            recorder->cameraLost();
        else
            recorder->stop();
        const RecordingOutcome result = finish(*recorder);
        EXPECT_EQ(result.frames, 6);
        EXPECT_EQ(result.camera_lost, lost);
        EXPECT_EQ(readBack(video).indices, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        // Nothing offered after the end goes anywhere.
        recorder->offer(cameraFrame(50, 5.0));
    }
}

// A frame the writer refuses ends the recording: the file keeps the frames before it.
TEST_F(VideoRecorderTest, RefusedFrameEndsTheRecording)
{
    const auto recorder = start(0.1, 100, 10.0);
    feed(*recorder, 0, 4, 10.0);
    recorder->offer(cameraFrame(4, 0.4, cv::Size(320, 240)));
    recorder->offer(cameraFrame(5, 0.5));
    const RecordingOutcome result = finish(*recorder);
    EXPECT_EQ(result.error, "the frame is 320 x 240 pixels, the video 160 x 120");
    EXPECT_EQ(result.failed_frame, 5);
    EXPECT_EQ(result.frames, 4);
    EXPECT_EQ(readBack(video).indices, (std::vector<int>{0, 1, 2, 3}));
}

// Stopped before its first frame: no file is left, nor a table.
TEST_F(VideoRecorderTest, NoFramesNoFile)
{
    const auto recorder = start(1.0, 10, 20.0);
    recorder->stop();
    const RecordingOutcome result = finish(*recorder);
    EXPECT_EQ(result.frames, 0);
    EXPECT_TRUE(result.time_table.empty());
    EXPECT_FALSE(fs::exists(video));
    EXPECT_FALSE(fs::exists(FrameTimeTable::pathFor(video)));
}
