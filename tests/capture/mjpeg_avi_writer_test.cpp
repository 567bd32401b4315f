// SPDX-License-Identifier: GPL-3.0-or-later
// The Motion-JPEG AVI writer of the camera recorder, read back by FFmpeg (as the
// application and the command line read videos) and by OpenCV's own AVI reader; and the
// file as a crash leaves it, copied while the writer is still writing.

#include "MjpegAviWriter.h"

#include "../app/support/FileSizeLimit.h"
#include "CaptureTestSupport.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using nembra::MjpegAviWriter;

namespace {

const cv::Size kSize(320, 240);

int levelOf(int index) { return 20 + 8 * index; }

// Frame `index`: noise on the left, which compresses badly so that frames are large,
// and on the right a flat block whose level tells the index back after compression.
cv::Mat numberedFrame(int index, cv::Size size = kSize)
{
    cv::Mat frame(size, CV_8UC3);
    cv::RNG rng(static_cast<std::uint64_t>(index) + 1);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    frame(cv::Rect(size.width / 2, 0, size.width / 2, size.height)).setTo(cv::Scalar::all(levelOf(index)));
    return frame;
}

// The index a frame read back carries; -1 when its block is not one of the levels.
int indexOf(const cv::Mat& frame)
{
    const cv::Rect block(frame.cols / 2 + 16, 16, frame.cols / 2 - 32, frame.rows - 32);
    const double level = cv::mean(frame(block))[0];
    const int index = static_cast<int>(std::lround((level - 20) / 8));
    return std::abs(level - levelOf(index)) < 2.0 ? index : -1;
}

struct ReadBack {
    bool opened = false;
    double reportedCount = 0;
    double fps = 0;
    std::vector<int> indices;
};

ReadBack readAll(const fs::path& path, int api)
{
    ReadBack result;
    cv::VideoCapture capture(path.string(), api);
    result.opened = capture.isOpened();
    if (!result.opened)
        return result;
    result.reportedCount = capture.get(cv::CAP_PROP_FRAME_COUNT);
    result.fps = capture.get(cv::CAP_PROP_FPS);
    cv::Mat frame;
    while (capture.read(frame) && !frame.empty()) {
        EXPECT_EQ(frame.size(), kSize);
        result.indices.push_back(indexOf(frame));
    }
    return result;
}

std::vector<int> upTo(int count)
{
    std::vector<int> indices;
    for (int i = 0; i < count; ++i)
        indices.push_back(i);
    return indices;
}

class MjpegAviWriterTest : public ::testing::Test {
protected:

    // Writes frames 0 .. count - 1; false at the first refused frame.
    static bool writeFrames(MjpegAviWriter& writer, int count)
    {
        for (int i = 0; i < count; ++i)
            if (!writer.write(numberedFrame(i)))
                return false;
        return true;
    }

    capture_test::TestFolder scratch;
    const fs::path& folder = scratch.path();
    const fs::path path = folder / "video.avi";
};

} // namespace

// Every frame comes back in order, with the frame rate as given (to a thousandth),
// from FFmpeg and from OpenCV's own reader, and the frame count in the headers is
// the number of frames.
struct RateCase {
    const char* name;
    double fps;
};
class MjpegAviWriterRateTest : public MjpegAviWriterTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(MjpegAviWriterRateTest, FramesAndRateReadBack)
{
    const double fps = GetParam().fps;
    MjpegAviWriter writer;
    ASSERT_TRUE(writer.open(path.string(), fps, kSize)) << writer.error();
    ASSERT_TRUE(writeFrames(writer, 12)) << writer.error();
    ASSERT_TRUE(writer.close()) << writer.error();
    EXPECT_EQ(writer.frameCount(), 12);

    for (const int api : {cv::CAP_FFMPEG, cv::CAP_OPENCV_MJPEG}) {
        SCOPED_TRACE(api == cv::CAP_FFMPEG ? "FFmpeg" : "OpenCV reader");
        const ReadBack back = readAll(path, api);
        ASSERT_TRUE(back.opened);
        EXPECT_EQ(back.indices, upTo(12));
        EXPECT_EQ(back.reportedCount, 12);
        if (api == cv::CAP_FFMPEG) {
            EXPECT_NEAR(back.fps, fps, 1e-6);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, MjpegAviWriterRateTest,
                         ::testing::Values(RateCase{"Default20", 20.0}, RateCase{"Fastest30", 30.0},
                                           // The reciprocal of a 0.143 s increment.
                                           RateCase{"Fraction6_993", 6.993},
                                           // One frame every 100 s.
                                           RateCase{"Slowest0_01", 0.01}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file past the part size continues in further parts; FFmpeg reads every frame in
// order, reports the whole count and seeks into a later part.
TEST_F(MjpegAviWriterTest, LargeFileContinuesInFurtherParts)
{
    MjpegAviWriter writer;
    MjpegAviWriter::Options options;
    options.riff_limit = 256 * 1024;
    ASSERT_TRUE(writer.open(path.string(), 20.0, kSize, options)) << writer.error();
    constexpr int kFrames = 30;
    ASSERT_TRUE(writeFrames(writer, kFrames)) << writer.error();
    ASSERT_TRUE(writer.close()) << writer.error();
    // Half-noise frames of 320 x 240 take over 40 kB each, so the file has several parts.
    ASSERT_GT(fs::file_size(path), 3u * options.riff_limit);

    const ReadBack back = readAll(path, cv::CAP_FFMPEG);
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(back.indices, upTo(kFrames));
    EXPECT_EQ(back.reportedCount, kFrames);

    cv::VideoCapture capture(path.string(), cv::CAP_FFMPEG);
    for (const int wanted : {kFrames - 2, 3, kFrames / 2}) {
        ASSERT_TRUE(capture.set(cv::CAP_PROP_POS_FRAMES, wanted));
        cv::Mat frame;
        ASSERT_TRUE(capture.read(frame));
        EXPECT_EQ(indexOf(frame), wanted);
    }
}

// A frame the writer cannot take stops the writing: the file keeps the frames before
// it, readable, and every later frame is refused.
struct RefusalCase {
    const char* name;
    cv::Mat frame;
    const char* reason;
};
class MjpegAviWriterRefusalTest : public MjpegAviWriterTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MjpegAviWriterRefusalTest, RefusedFrameKeepsTheFramesBefore)
{
    const RefusalCase& refusal = GetParam();
    MjpegAviWriter writer;
    ASSERT_TRUE(writer.open(path.string(), 20.0, kSize));
    ASSERT_TRUE(writeFrames(writer, 3));
    EXPECT_FALSE(writer.write(refusal.frame));
    EXPECT_EQ(writer.error(), refusal.reason);
    EXPECT_EQ(writer.frameCount(), 3);
    ASSERT_TRUE(writer.close()) << writer.error();
    const ReadBack back = readAll(path, cv::CAP_FFMPEG);
    EXPECT_EQ(back.indices, upTo(3));
    EXPECT_EQ(back.reportedCount, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, MjpegAviWriterRefusalTest,
    ::testing::Values(RefusalCase{"AnotherSize", numberedFrame(3, {640, 480}),
                                  "the frame is 640 x 480 pixels, the video 320 x 240"},
                      RefusalCase{"OneChannel", cv::Mat(kSize, CV_8UC1, cv::Scalar(9)),
                                  "the frame is not an 8-bit colour picture"},
                      RefusalCase{"SixteenBits", cv::Mat(kSize, CV_16UC3, cv::Scalar::all(9)),
                                  "the frame is not an 8-bit colour picture"},
                      RefusalCase{"Empty", cv::Mat(), "the frame is empty"}),
    [](const auto& info) { return std::string(info.param.name); });

// A write that fails part-way (here the file size limit, as on a full disk) is cut
// off again: the file holds exactly the frames written before, with its headers
// completed, and no later frame is taken.
TEST_F(MjpegAviWriterTest, FailedWriteKeepsTheFramesBefore)
{
    MjpegAviWriter writer;
    MjpegAviWriter::Options small_index;
    small_index.index_chunks = 256;
    ASSERT_TRUE(writer.open(path.string(), 20.0, kSize, small_index));
    int written = 0;
    {
        // Room for the headers and a few frames of over 40 kB each.
        constexpr rlim_t kLimit = 300 * 1024;
        FileSizeLimit limit(kLimit);
        ASSERT_TRUE(limit.isActive());
        for (int i = 0; i < 20 && writer.write(numberedFrame(i)); ++i)
            ++written;
        EXPECT_EQ(writer.error(), "could not write to the file (File too large)");
        EXPECT_FALSE(writer.write(numberedFrame(written)));
        EXPECT_FALSE(writer.close());
        EXPECT_LE(fs::file_size(path), kLimit);
    }
    EXPECT_EQ(writer.error(), "could not write to the file (File too large)");
    ASSERT_GT(written, 0);
    ASSERT_LT(written, 20);
    EXPECT_EQ(writer.frameCount(), written);
    for (const int api : {cv::CAP_FFMPEG, cv::CAP_OPENCV_MJPEG}) {
        SCOPED_TRACE(api == cv::CAP_FFMPEG ? "FFmpeg" : "OpenCV reader");
        const ReadBack back = readAll(path, api);
        EXPECT_EQ(back.indices, upTo(written));
        EXPECT_EQ(back.reportedCount, written);
    }
}

// A file cut off while it is written (a crash, kill -9: every byte written has reached
// the file) opens with every frame up to the last checkpoint, in order, its header
// counting them, whether the cut falls after whole frames, inside a frame or in a later
// part; and the writer's checkpoints leave the finished file as readable as one without.
struct CutCase {
    const char* name;
    std::uint64_t riff_limit;   // 0: one part
    int checkpointed;           // frames written, then a checkpoint
    int after;                  // frames written after it
    double keep_of_last;        // the fraction of the file's last frame kept (1: all of it)
};
class MjpegAviWriterCutTest : public MjpegAviWriterTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(MjpegAviWriterCutTest, CutFileOpensWithTheCheckpointedFrames)
{
    const CutCase& cut = GetParam();
    MjpegAviWriter writer;
    MjpegAviWriter::Options options;
    if (cut.riff_limit > 0)
        options.riff_limit = cut.riff_limit;
    ASSERT_TRUE(writer.open(path.string(), 20.0, kSize, options)) << writer.error();
    // Several checkpoints before the last one, as a recording makes them.
    for (int i = 0; i < cut.checkpointed; ++i) {
        ASSERT_TRUE(writer.write(numberedFrame(i))) << writer.error();
        if (i % 4 == 3) {
            ASSERT_TRUE(writer.checkpoint()) << writer.error();
        }
    }
    ASSERT_TRUE(writer.checkpoint()) << writer.error();
    EXPECT_EQ(writer.framesSinceCheckpoint(), 0);
    for (int i = 0; i < cut.after; ++i)
        ASSERT_TRUE(writer.write(numberedFrame(cut.checkpointed + i))) << writer.error();
    // The end of a part indexes its frames as a checkpoint does.
    const int indexed = cut.checkpointed + cut.after - writer.framesSinceCheckpoint();
    if (cut.riff_limit == 0) {
        EXPECT_EQ(indexed, cut.checkpointed);
    }

    const fs::path copy = folder / "cut.avi";
    fs::copy_file(path, copy);
    if (cut.keep_of_last < 1.0) {
        // The last frame's chunk is about a twelfth of the frames after the checkpoint.
        const std::uint64_t size = fs::file_size(copy);
        const std::uint64_t frame = 40 * 1024;
        fs::resize_file(copy, size - static_cast<std::uint64_t>(frame * (1.0 - cut.keep_of_last)));
    }
    const ReadBack back = readAll(copy, cv::CAP_FFMPEG);
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(back.reportedCount, indexed);
    ASSERT_GE(back.indices.size(), std::size_t(indexed));
    EXPECT_EQ(std::vector<int>(back.indices.begin(), back.indices.begin() + indexed), upTo(indexed));

    // The writer goes on as if nothing happened: the finished file has every frame.
    ASSERT_TRUE(writer.close()) << writer.error();
    for (const int api : {cv::CAP_FFMPEG, cv::CAP_OPENCV_MJPEG}) {
        if (cut.riff_limit > 0 && api == cv::CAP_OPENCV_MJPEG) {
            continue; // OpenCV's reader knows the first part only
        }
        SCOPED_TRACE(api == cv::CAP_FFMPEG ? "FFmpeg" : "OpenCV reader");
        const ReadBack whole = readAll(path, api);
        EXPECT_EQ(whole.indices, upTo(cut.checkpointed + cut.after));
        EXPECT_EQ(whole.reportedCount, cut.checkpointed + cut.after);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, MjpegAviWriterCutTest,
    ::testing::Values(CutCase{"AfterWholeFrames", 0, 10, 3, 1.0}, CutCase{"InsideAFrame", 0, 10, 3, 0.5},
                      CutCase{"RightAfterTheCheckpoint", 0, 10, 0, 1.0},
                      CutCase{"InALaterPart", 256 * 1024, 14, 3, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

// The target is never replaced, and unusable arguments are refused before anything
// is written.
TEST_F(MjpegAviWriterTest, OpeningRefusals)
{
    {
        std::ofstream(path) << "keep me";
    }
    MjpegAviWriter writer;
    EXPECT_FALSE(writer.open(path.string(), 20.0, kSize));
    EXPECT_EQ(writer.error(), "could not create the file (File exists)");
    EXPECT_EQ(fs::file_size(path), 7u);

    EXPECT_FALSE(writer.open((folder / "missing" / "video.avi").string(), 20.0, kSize));
    EXPECT_EQ(writer.error(), "could not create the file (No such file or directory)");

    const fs::path other = folder / "other.avi";
    EXPECT_FALSE(writer.open(other.string(), 0.0, kSize));
    EXPECT_FALSE(writer.open(other.string(), 20.0, cv::Size(0, 240)));
    EXPECT_FALSE(fs::exists(other));
    EXPECT_FALSE(writer.write(numberedFrame(0)));
    EXPECT_EQ(writer.error(), "the video file is not open");
}
