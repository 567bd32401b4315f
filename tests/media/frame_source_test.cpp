// SPDX-License-Identifier: GPL-3.0-or-later
// The frame source's seek: wherever it comes from (behind, far ahead, a few frames ahead,
// after a read that failed at the end of a file cut short), the frame read next is the one
// a decoder reading the file from its start gives at that index. A recording cut off before
// its header counted a frame is read to its end.
#include "FrameSource.h"
#include "MediaFixtures.h"
#include "MjpegAviWriter.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace nembra;
namespace fs = std::filesystem;
using media_fixtures::ScratchFolder;

namespace {

const std::string kRealVideo = NEMBRA_REAL_DATA_DIR "/sessile-drop-analysis/Sample.avi";

// FFmpeg's own complaints about the file cut short would fill the output; set before the
// first video is opened.
const int kQuietDecoder = setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);

// A Motion-JPEG video of `count` frames, each of its own grey level and with a bar at a
// place of its own, so that no two frames decode alike.
std::string writeVideo(const fs::path& folder, int count)
{
    const std::string path = (folder / "frames.avi").string();
    cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, cv::Size(160, 120),
                           true);
    for (int i = 0; i < count; ++i) {
        cv::Mat frame(120, 160, CV_8UC3, cv::Scalar::all(40 + 6 * i));
        cv::rectangle(frame, cv::Rect(4 * i, 10, 6, 100), cv::Scalar(255, 255, 255), cv::FILLED);
        writer.write(frame);
    }
    return path;
}

// Every frame as a decoder reading from the start gives it.
std::vector<cv::Mat> readInOrder(const std::string& path, int count)
{
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    std::vector<cv::Mat> frames;
    cv::Mat frame;
    while (static_cast<int>(frames.size()) < count && capture.read(frame) && !frame.empty())
        frames.push_back(frame.clone());
    return frames;
}

bool samePixels(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Seeks to each index in turn and reads one frame after each seek.
void expectSeeksExact(const std::string& path, const std::vector<cv::Mat>& inOrder, const std::vector<int>& targets)
{
    const auto source = FrameSource::open(path);
    cv::Mat frame;
    for (const int target : targets) {
        ASSERT_TRUE(source->seek(target)) << "seek to " << target;
        ASSERT_TRUE(source->read(frame)) << "read at " << target;
        EXPECT_TRUE(samePixels(frame, inOrder.at(static_cast<std::size_t>(target)))) << "frame " << target;
        EXPECT_EQ(source->position(), target + 1);
    }
}

} // namespace

TEST(FrameSourceSeek, DrawnVideoBackwardsForwardsAndReadingOn)
{
    ScratchFolder folder;
    const std::string path = writeVideo(folder.path(), 40);
    const std::vector<cv::Mat> inOrder = readInOrder(path, 40);
    ASSERT_EQ(inOrder.size(), 40u);
    // Far ahead, back, a few on, the very next one, the first, the last.
    expectSeeksExact(path, inOrder, {30, 2, 5, 6, 7, 0, 39, 38, 20, 21, 36});
}

TEST(FrameSourceSeek, RealVideoWithKeyFramesApart)
{
    if (!fs::exists(kRealVideo))
        GTEST_SKIP() << "the real drop video is not there";
    const std::vector<cv::Mat> inOrder = readInOrder(kRealVideo, 400);
    ASSERT_EQ(inOrder.size(), 400u);
    expectSeeksExact(kRealVideo, inOrder, {300, 11, 1, 0, 399, 250, 251, 260, 100, 10});
}

TEST(FrameSourceSeek, AfterAFailedReadTheNextSeekFindsItsFrame)
{
    ScratchFolder folder;
    const std::string path = writeVideo(folder.path(), 40);
    // Cut short: the header still counts 40 frames.
    fs::resize_file(path, fs::file_size(path) * 6 / 10);
    const std::vector<cv::Mat> inOrder = readInOrder(path, 40);
    ASSERT_GT(inOrder.size(), 5u);
    ASSERT_LT(inOrder.size(), 40u);
    const int readable = static_cast<int>(inOrder.size());

    const auto source = FrameSource::open(path);
    EXPECT_EQ(source->frameCount(), 40);
    cv::Mat frame;
    EXPECT_FALSE(source->seek(39) && source->read(frame));
    // Reading on from where the failure left the decoder would give nothing (or the wrong
    // frame); a seek gives the frame asked for.
    for (const int target : {3, 4, readable - 1, 1}) {
        ASSERT_TRUE(source->seek(target)) << "seek to " << target;
        ASSERT_TRUE(source->read(frame)) << "read at " << target;
        EXPECT_TRUE(samePixels(frame, inOrder.at(static_cast<std::size_t>(target)))) << "frame " << target;
    }
    EXPECT_FALSE(source->seek(readable) && source->read(frame));
    ASSERT_TRUE(source->seek(2) && source->read(frame));
    EXPECT_TRUE(samePixels(frame, inOrder.at(2)));
}

// A recording cut off (a crash, kill -9) before its header's counts were ever written:
// the header counts no frames and the movi list has no size, yet every frame is in the
// file. The source counts them by reading to the end and still reads from the first.
TEST(FrameSourceSeek, HeaderCountingNoFramesIsReadToItsEnd)
{
    ScratchFolder folder;
    const std::string recording = (folder.path() / "recording.avi").string();
    nembra::MjpegAviWriter writer;
    ASSERT_TRUE(writer.open(recording, 25.0, cv::Size(160, 120))) << writer.error();
    const std::string drawn = writeVideo(folder.path(), 12);
    const std::vector<cv::Mat> inOrder = readInOrder(drawn, 12);
    ASSERT_EQ(inOrder.size(), 12u);
    for (const cv::Mat& frame : inOrder)
        ASSERT_TRUE(writer.write(frame)) << writer.error();
    const std::string cut = (folder.path() / "cut.avi").string();
    fs::copy_file(recording, cut);
    ASSERT_EQ(cv::VideoCapture(cut, cv::CAP_FFMPEG).get(cv::CAP_PROP_FRAME_COUNT), 0.0);

    const auto source = FrameSource::open(cut);
    EXPECT_EQ(source->frameCount(), 12);
    EXPECT_DOUBLE_EQ(source->interval(), 0.04);
    const std::vector<cv::Mat> recorded = readInOrder(cut, 12);
    ASSERT_EQ(recorded.size(), 12u);
    cv::Mat frame;
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(source->read(frame)) << "frame " << i;
        EXPECT_TRUE(samePixels(frame, recorded[static_cast<std::size_t>(i)])) << "frame " << i;
    }
    EXPECT_FALSE(source->read(frame));
    expectSeeksExact(cut, recorded, {7, 1, 11, 0});
}

TEST(FrameSourceSeek, PictureHasFrameZeroOnly)
{
    ScratchFolder folder;
    const std::string path = (folder.path() / "picture.png").string();
    const cv::Mat picture(30, 40, CV_8UC3, cv::Scalar(10, 20, 30));
    ASSERT_TRUE(cv::imwrite(path, picture));
    const auto source = FrameSource::open(path);
    cv::Mat frame;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(source->seek(0));
        ASSERT_TRUE(source->read(frame));
        EXPECT_TRUE(samePixels(frame, picture));
        EXPECT_FALSE(source->read(frame));
    }
    EXPECT_FALSE(source->seek(1));
}
