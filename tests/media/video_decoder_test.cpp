// SPDX-License-Identifier: GPL-3.0-or-later
// The video decoder of the media layer against OpenCV's FFmpeg reader, the independent
// reference: the same frame count and rate, and every frame, read in order and after seeks,
// with the same pixels, over videos of every codec the program meets and the real video.
#include "FrameSource.h"
#include "MediaFixtures.h"
#include "MjpegAviWriter.h"
#include "VideoDecoder.h"
#include "VideoSource.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace nembra;
using namespace media_fixtures;

namespace {

namespace fs = std::filesystem;

// Colour frames with moving detail, so that inter-coded frames differ from their key frames.
std::vector<cv::Mat> colourFrames(int count, cv::Size size)
{
    std::vector<cv::Mat> frames;
    for (int i = 0; i < count; ++i) {
        cv::Mat frame(size, CV_8UC3);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                frame.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>((x * 3 + i * 5) % 256),
                                                      static_cast<uchar>((y * 2 + i * 7) % 256),
                                                      static_cast<uchar>((x + y + i * 11) % 256));
        cv::circle(frame, {size.width / 4 + i * 3, size.height / 2}, size.height / 4, cv::Scalar(20, 200, 90), -1);
        frames.push_back(frame);
    }
    return frames;
}

// Colour frames through the ffmpeg program with the options given.
bool ffmpegColour(const fs::path& path, const std::vector<cv::Mat>& frames, const std::string& options)
{
    std::ostringstream command;
    command << "ffmpeg -v error -y -f rawvideo -pix_fmt bgr24 -s " << frames.front().cols << "x" << frames.front().rows
            << " -r 25 -i - " << options << " -an '" << path.string() << "'";
    FILE* pipe = popen(command.str().c_str(), "w");
    if (!pipe)
        return false;
    for (const cv::Mat& frame : frames)
        std::fwrite(frame.data, 1, frame.total() * frame.elemSize(), pipe);
    return pclose(pipe) == 0;
}

struct VideoCase {
    std::string name;
    // Writes the video into the folder and returns its path; empty when it cannot be had.
    std::function<fs::path(const fs::path&)> make;
};

std::ostream& operator<<(std::ostream& out, const VideoCase& c)
{
    return out << c.name;
}

VideoCase ffmpegCase(std::string name, std::string file, std::string options, cv::Size size = {96, 72})
{
    return {std::move(name), [=](const fs::path& folder) {
                const fs::path path = folder / file;
                return ffmpegColour(path, colourFrames(30, size), options) ? path : fs::path();
            }};
}

const VideoCase kVideos[] = {
    ffmpegCase("MotionJpeg422", "mjpeg.avi", "-c:v mjpeg -pix_fmt yuvj422p -q:v 3"),
    ffmpegCase("MotionJpeg420", "mjpeg420.avi", "-c:v mjpeg -pix_fmt yuvj420p -q:v 5"),
    ffmpegCase("H264", "h264.mp4", "-c:v libx264 -pix_fmt yuv420p -g 10 -bf 2"),
    // 90 rows are coded as 96: the conversion runs at the coded size.
    ffmpegCase("H264CodedLarger", "h264.mkv", "-c:v libx264 -pix_fmt yuv420p -g 12", {100, 90}),
    ffmpegCase("H264FullRangeTagged", "h264full.mp4",
               "-c:v libx264 -pix_fmt yuvj420p -color_range pc -colorspace bt709 -g 8"),
    ffmpegCase("H264Yuv444", "h264444.mp4", "-c:v libx264 -pix_fmt yuv444p -g 8"),
    // Frames whose rows lie as OpenCV's conversion buffer's do, converted straight into the frame
    // (H.264's 360 rows coded as 368).
    ffmpegCase("MotionJpeg422Wide", "mjpeg422wide.avi", "-c:v mjpeg -pix_fmt yuvj422p -q:v 3", {640, 480}),
    ffmpegCase("MotionJpeg420Wide", "mjpeg420wide.avi", "-c:v mjpeg -pix_fmt yuvj420p -q:v 5", {640, 480}),
    ffmpegCase("H264Wide", "h264wide.mp4", "-c:v libx264 -pix_fmt yuv420p -g 10 -bf 2", {640, 360}),
    ffmpegCase("Mpeg4", "mpeg4.avi", "-c:v mpeg4 -q:v 4 -g 10 -bf 1"),
    ffmpegCase("Ffv1", "ffv1.mkv", "-c:v ffv1"),
    {"OpenCvMotionJpeg",
     [](const fs::path& folder) {
         nembra::synth::Roi roi;
         const fs::path path = folder / "opencv.avi";
         return writeMjpegAvi(path, sessileFrames(12, 40, 5, {}, roi, {160, 120})) ? path : fs::path();
     }},
    {"RecorderMotionJpeg",
     [](const fs::path& folder) {
         const fs::path path = folder / "recorded.avi";
         MjpegAviWriter writer;
         bool written = writer.open(path.string(), 20.0, {96, 72});
         for (const cv::Mat& frame : colourFrames(12, {96, 72}))
             written = written && writer.write(frame);
         return written && writer.close() ? path : fs::path();
     }},
    {"Cine16Bit",
     [](const fs::path& folder) {
         nembra::synth::Roi roi;
         std::vector<cv::Mat> frames;
         for (const cv::Mat& frame : sessileFrames(8, 40, 5, {}, roi, {128, 96}))
             frames.push_back(sixteenBit(frame));
         const fs::path path = folder / "deep.cine";
         return writeCine(path, frames, 500) ? path : fs::path();
     }},
    {"RealSampleAvi", [](const fs::path&) {
         const fs::path path = fs::path(NEMBRA_REAL_DATA_DIR) / "sessile-drop-analysis" / "Sample.avi";
         return fs::exists(path) ? path : fs::path();
     }},
};

class VideoDecoderTest : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoDecoderTest, GivesOpenCvsFramesInOrderAndAfterSeeks)
{
    ScratchFolder folder;
    const fs::path path = GetParam().make(folder.path());
    if (path.empty())
        GTEST_SKIP() << "the video could not be made or found";

    cv::VideoCapture reference(path.string(), cv::CAP_FFMPEG);
    ASSERT_TRUE(reference.isOpened());
    std::vector<cv::Mat> expected;
    for (cv::Mat frame; reference.read(frame);)
        expected.push_back(frame.clone());
    ASSERT_FALSE(expected.empty());

    std::string error;
    const auto decoder = VideoDecoder::open(path.string(), 0, error);
    ASSERT_TRUE(decoder) << error;
    EXPECT_EQ(decoder->stream().frameCount, static_cast<std::int64_t>(reference.get(cv::CAP_PROP_FRAME_COUNT)));
    EXPECT_EQ(decoder->stream().fps, reference.get(cv::CAP_PROP_FPS));
    EXPECT_EQ(decoder->stream().width, static_cast<int>(reference.get(cv::CAP_PROP_FRAME_WIDTH)));
    EXPECT_EQ(decoder->stream().height, static_cast<int>(reference.get(cv::CAP_PROP_FRAME_HEIGHT)));

    // In order, through the frame source the front ends read.
    const auto source = FrameSource::open(path.string());
    std::size_t count = 0;
    for (cv::Mat frame; source->read(frame); ++count) {
        ASSERT_LT(count, expected.size()) << "more frames than OpenCV reads";
        ASSERT_EQ(frame.type(), expected[count].type());
        ASSERT_EQ(frame.size(), expected[count].size());
        ASSERT_EQ(cv::norm(frame, expected[count], cv::NORM_INF), 0) << "frame " << count;
    }
    EXPECT_EQ(count, expected.size());

    // After seeks back and forth: the frame OpenCV's seek reaches, with its number.
    const int last = static_cast<int>(expected.size()) - 1;
    for (const int target : {last / 2, 3, last, 1, 0, last - 1}) {
        reference.set(cv::CAP_PROP_POS_FRAMES, target);
        const double reached = reference.get(cv::CAP_PROP_POS_FRAMES);
        cv::Mat wanted, got;
        ASSERT_TRUE(reference.read(wanted));
        EXPECT_EQ(static_cast<double>(decoder->seek(target)), reached) << "seek to " << target;
        ASSERT_TRUE(decoder->read(got));
        EXPECT_EQ(cv::norm(got, wanted, cv::NORM_INF), 0) << "after a seek to " << target;
    }
}

TEST_P(VideoDecoderTest, StampsEveryFrameWithItsTime)
{
    ScratchFolder folder;
    const fs::path path = GetParam().make(folder.path());
    if (path.empty())
        GTEST_SKIP() << "the video could not be made or found";
    cv::VideoCapture reference(path.string(), cv::CAP_FFMPEG);
    std::string error;
    const auto decoder = VideoDecoder::open(path.string(), 0, error);
    ASSERT_TRUE(decoder) << error;
    EXPECT_FALSE(decoder->timestamp());
    for (int i = 0; i < 5 && reference.grab(); ++i) {
        ASSERT_TRUE(decoder->grab());
        ASSERT_TRUE(decoder->timestamp());
        EXPECT_NEAR(*decoder->timestamp() * 1000.0, reference.get(cv::CAP_PROP_POS_MSEC), 1e-6) << "frame " << i;
    }
}

// Read for a part of each frame (MediaInput::part), as nembra-ca reads: only a block of pixels
// about the part is converted, and the part's pixels are OpenCV's, for parts at the top left and
// the bottom right corners, in the middle from an odd row and column, of one row and of one column.
TEST_P(VideoDecoderTest, GivesOpenCvsPixelsForAPart)
{
    ScratchFolder folder;
    const fs::path path = GetParam().make(folder.path());
    if (path.empty())
        GTEST_SKIP() << "the video could not be made or found";
    cv::VideoCapture reference(path.string(), cv::CAP_FFMPEG);
    std::vector<cv::Mat> expected;
    for (cv::Mat frame; reference.read(frame);)
        expected.push_back(frame.clone());
    ASSERT_FALSE(expected.empty());
    const int width = expected.front().cols, height = expected.front().rows;
    for (const cv::Rect part : {cv::Rect(0, 0, width / 4, height / 4),
                                cv::Rect(width - width / 4, height - height / 4, width / 4, height / 4),
                                cv::Rect(width / 3 + 1, height / 3 + 1, width / 3, height / 6),
                                cv::Rect(width / 4, height / 2 + 1, width / 2, 1),
                                cv::Rect(width / 2 + 1, height / 4, 1, height / 2)}) {
        MediaInput input{path.string(), false, std::nullopt, [&](cv::Size size, int type) {
                             EXPECT_EQ(size, expected.front().size());
                             EXPECT_EQ(type, CV_8UC3);
                             return std::optional<cv::Rect>(part);
                         }};
        const auto source = FrameSource::open(input);
        std::size_t count = 0;
        for (cv::Mat frame; source->read(frame); ++count) {
            ASSERT_LT(count, expected.size()) << "more frames than OpenCV reads";
            ASSERT_EQ(frame.size(), expected[count].size());
            ASSERT_EQ(cv::norm(frame(part), expected[count](part), cv::NORM_INF), 0)
                << "frame " << count << ", part " << part.x << "," << part.y << " " << part.width << "x" << part.height;
        }
        EXPECT_EQ(count, expected.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoDecoderTest, ::testing::ValuesIn(kVideos),
                         [](const auto& info) { return info.param.name; });

} // namespace
