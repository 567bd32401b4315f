// SPDX-License-Identifier: GPL-3.0-or-later
// Every kind of input through the one frame source, from fixtures the test writes: what
// open() makes of each (kind, frame count, depth, times) and the frames it reads in order
// and after seeks; the times of sequences and stacks (time tables, a frame rate, a numbering
// with gaps); and hostile files, refused from their headers before anything is decoded.
#include "FrameSource.h"
#include "FrameTimeTable.h"
#include "ImageFile.h"
#include "MediaFixtures.h"
#include "MediaKinds.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tiffio.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace nembra;
using namespace media_fixtures;

namespace {

// FFmpeg's own complaints about damaged files would fill the output.
const int kQuietDecoder = setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);

constexpr int kFrames = 6;

// The drops every fixture holds, 160 x 120.
const std::vector<cv::Mat>& sweep()
{
    static const std::vector<cv::Mat> frames = [] {
        synth::Roi roi;
        return sessileFrames(kFrames, 50.0, 2.0, {}, roi, {160, 120});
    }();
    return frames;
}

cv::Mat asGrey(const cv::Mat& frame)
{
    cv::Mat grey = frame;
    if (frame.channels() == 3)
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// The largest difference between a frame as read (grey or colour, 8 or 16 bits) and the
// drawn one, in the frame's own levels.
double difference(const cv::Mat& read, const cv::Mat& drawn)
{
    const cv::Mat expected = read.depth() == CV_16U ? sixteenBit(drawn) : drawn;
    return cv::norm(asGrey(read), expected, cv::NORM_INF);
}

struct KindCase {
    const char* name;
    // Writes the input into the folder and names it.
    std::function<MediaInput(const fs::path&)> make;
    MediaKind kind;
    int frames;
    int type;             // of the frames read
    double tolerance;     // largest difference from the drawn frames (0: lossless)
    bool needsFrameRate;
    double interval;      // seconds between frames the input itself gives (0: none)
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

MediaInput file(const fs::path& path) { return MediaInput{path.string(), false, std::nullopt, {}}; }

std::vector<cv::Mat> sixteenBitSweep()
{
    std::vector<cv::Mat> frames;
    for (const cv::Mat& frame : sweep())
        frames.push_back(sixteenBit(frame));
    return frames;
}

const KindCase kKinds[] = {
    {"PngPicture",
     [](const fs::path& f) {
         cv::imwrite((f / "drop.png").string(), sweep()[0]);
         return file(f / "drop.png");
     },
     MediaKind::Picture, 1, CV_8UC1, 0, false, 0},
    {"UpperCaseBmpPicture",
     [](const fs::path& f) {
         cv::imwrite((f / "drop.bmp").string(), sweep()[0]);
         fs::rename(f / "drop.bmp", f / "DROP.BMP");
         return file(f / "DROP.BMP");
     },
     MediaKind::Picture, 1, CV_8UC1, 0, false, 0},
    {"TiffPicture",
     [](const fs::path& f) {
         cv::imwrite((f / "drop.tif").string(), sweep()[0]);
         return file(f / "drop.tif");
     },
     MediaKind::Picture, 1, CV_8UC1, 0, false, 0},
    {"SixteenBitPng",
     [](const fs::path& f) {
         cv::imwrite((f / "deep.png").string(), sixteenBit(sweep()[0]));
         return file(f / "deep.png");
     },
     MediaKind::Picture, 1, CV_16UC1, 0, false, 0},
    {"SequenceOfTheChosenFile",
     [](const fs::path& f) {
         const auto files = writeSequence(f, "drop_", ".png", sweep());
         return MediaInput{files[2].string(), true, std::nullopt, {}};
     },
     MediaKind::ImageSequence, kFrames, CV_8UC1, 0, true, 0},
    {"SequenceFolder",
     [](const fs::path& f) {
         fs::create_directory(f / "frames");
         writeSequence(f / "frames", "img", ".tif", sweep(), 1, 1);
         return file(f / "frames");
     },
     MediaKind::ImageSequence, kFrames, CV_8UC1, 0, true, 0},
    {"SequencePattern",
     [](const fs::path& f) {
         writeSequence(f, "drop_", ".jpg", sweep(), 0, 5);
         return file(f / "drop_%05d.jpg");
     },
     MediaKind::ImageSequence, kFrames, CV_8UC1, 16, true, 0},
    {"SixteenBitSequence",
     [](const fs::path& f) {
         const auto files = writeSequence(f, "deep", ".tiff", sixteenBitSweep());
         return MediaInput{files[0].string(), true, 250.0, {}};
     },
     MediaKind::ImageSequence, kFrames, CV_16UC1, 0, false, 1.0 / 250.0},
    {"TiffStack",
     [](const fs::path& f) {
         writeTiffStack(f / "stack.tif", sweep());
         return file(f / "stack.tif");
     },
     MediaKind::TiffStack, kFrames, CV_8UC1, 0, true, 0},
    {"SixteenBitTiffStack",
     [](const fs::path& f) {
         writeTiffStack(f / "deep.TIFF", sixteenBitSweep());
         return file(f / "deep.TIFF");
     },
     MediaKind::TiffStack, kFrames, CV_16UC1, 0, true, 0},
    {"MotionJpegAvi",
     [](const fs::path& f) {
         writeMjpegAvi(f / "drop.avi", sweep(), 25.0);
         return file(f / "drop.avi");
     },
     MediaKind::Video, kFrames, CV_8UC3, 24, false, 0.04},
    {"H264Mp4",
     [](const fs::path& f) {
         encodeWithFfmpeg(f / "drop.mp4", sweep(), {"-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p"}, 50.0);
         return file(f / "drop.mp4");
     },
     MediaKind::Video, kFrames, CV_8UC3, 3, false, 0.02},
    {"Mpeg4Mkv",
     [](const fs::path& f) {
         encodeWithFfmpeg(f / "drop.mkv", sweep(), {"-c:v", "mpeg4", "-q:v", "2"}, 25.0);
         return file(f / "drop.mkv");
     },
     MediaKind::Video, kFrames, CV_8UC3, 24, false, 0.04},
    {"PhantomCine",
     [](const fs::path& f) {
         writeCine(f / "drop.cine", sweep(), 2000);
         return file(f / "drop.cine");
     },
     MediaKind::Video, kFrames, CV_8UC3, 0, false, 1.0 / 2000.0},
};

class InputKindTest : public ::testing::TestWithParam<KindCase> {
protected:
    ScratchFolder folder{"nembra-input-kinds"};
};

TEST_P(InputKindTest, OpensAsItsKindAndReadsEveryFrameInOrderAndAfterSeeks)
{
    const KindCase& c = GetParam();
    const MediaInput input = c.make(folder.path());
    const auto source = FrameSource::open(input);
    EXPECT_EQ(source->kind(), c.kind);
    ASSERT_EQ(source->frameCount(), c.frames);
    EXPECT_EQ(source->needsFrameRate(), c.needsFrameRate);
    EXPECT_NEAR(source->interval(), c.interval, 1e-12);
    EXPECT_TRUE(source->warnings().empty());

    std::vector<cv::Mat> read;
    cv::Mat frame;
    while (source->read(frame))
        read.push_back(frame.clone());
    ASSERT_EQ(static_cast<int>(read.size()), c.frames);
    for (int i = 0; i < c.frames; ++i) {
        EXPECT_EQ(read[static_cast<std::size_t>(i)].type(), c.type) << i;
        EXPECT_LE(difference(read[static_cast<std::size_t>(i)], sweep()[static_cast<std::size_t>(i)]), c.tolerance)
            << "frame " << i;
    }
    // Backwards, forwards, and a second reader of the same input.
    for (const int target : {c.frames - 1, 0, c.frames / 2}) {
        ASSERT_TRUE(source->seek(target));
        ASSERT_TRUE(source->read(frame));
        EXPECT_EQ(cv::norm(frame, read[static_cast<std::size_t>(target)], cv::NORM_INF), 0.0) << "frame " << target;
    }
    const auto again = source->reopen();
    ASSERT_TRUE(again->seek(c.frames - 1) && again->read(frame));
    EXPECT_EQ(cv::norm(frame, read.back(), cv::NORM_INF), 0.0);
    EXPECT_FALSE(source->seek(c.frames) && source->read(frame));
}

INSTANTIATE_TEST_SUITE_P(Kinds, InputKindTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- times ----

struct TimesCase {
    const char* name;
    std::function<MediaInput(const fs::path&)> make;
    std::vector<double> seconds; // of each frame
};

void PrintTo(const TimesCase& c, std::ostream* os) { *os << c.name; }

const TimesCase kTimes[] = {
    {"SequenceTableByFile",
     [](const fs::path& f) {
         writeSequence(f, "drop_", ".png", sweep());
         // Rows in any order, a file of another sequence among them, milliseconds.
         writeText(f / "drop.times.csv", "File,Time (ms)\r\ndrop_0002.png,1003.5\r\ndrop_0001.png,1000\r\n"
                                         "other.png,5\r\ndrop_0003.png,1010\r\ndrop_0004.png,1020\r\n"
                                         "drop_0005.png,1030\r\ndrop_0006.png,1040\r\n");
         return MediaInput{(f / "drop_0003.png").string(), true, 30.0, {}};
     },
     {0.0, 0.0035, 0.010, 0.020, 0.030, 0.040}},
    {"SequenceTableInItsFolder",
     [](const fs::path& f) {
         writeSequence(f, "", ".png", sweep(), 10, 2);
         writeText(f / "times.csv", "time\n0\n0.5\n1.5\n2\n2.5\n3.25\n");
         return file(f / "%02d.png");
     },
     {0.0, 0.5, 1.5, 2.0, 2.5, 3.25}},
    {"StackTable",
     [](const fs::path& f) {
         writeTiffStack(f / "stack.tif", sweep());
         writeText(f / "stack.times.csv", "frame,time [s]\n0,7\n1,7.1\n2,7.2\n3,7.4\n4,7.8\n5,8.6\n");
         return file(f / "stack.tif");
     },
     {0.0, 0.1, 0.2, 0.4, 0.8, 1.6}},
    {"FrameRateGiven",
     [](const fs::path& f) {
         writeTiffStack(f / "stack.tif", sweep());
         return MediaInput{(f / "stack.tif").string(), false, 100.0, {}};
     },
     {0.0, 0.01, 0.02, 0.03, 0.04, 0.05}},
    {"RecordingTable",
     [](const fs::path& f) {
         // The recorder's table beside a recording whose camera left slots out, cut off
         // before the rows of its last two frames: those follow at the video's 20 fps.
         const fs::path video = f / "Video 1.avi";
         writeMjpegAvi(video, sweep(), 20.0);
         FrameTimeTable::Writer table;
         EXPECT_TRUE(table.open(FrameTimeTable::pathFor(video.string()))) << table.error();
         const double rows[] = {0.0, 0.1, 0.35, 0.4};
         for (int i = 0; i < 4; ++i)
             EXPECT_TRUE(table.append(i, rows[i])) << table.error();
         return file(video);
     },
     {0.0, 0.1, 0.35, 0.4, 0.45, 0.5}},
    {"FrameRateOverAGap",
     [](const fs::path& f) {
         // Numbers 1, 2, 3, 6, 7, 8: the frames after the gap keep their numbers' times.
         writeSequence(f, "shot", ".png", sweep(), 1, 3, {4, 5});
         return MediaInput{(f / "shot001.png").string(), true, 100.0, {}};
     },
     {0.0, 0.01, 0.02, 0.05, 0.06, 0.07}},
};

class FrameTimesTest : public ::testing::TestWithParam<TimesCase> {
protected:
    ScratchFolder folder{"nembra-frame-times"};
};

TEST_P(FrameTimesTest, EachFrameAtItsTime)
{
    const TimesCase& c = GetParam();
    const auto source = FrameSource::open(c.make(folder.path()));
    EXPECT_FALSE(source->needsFrameRate());
    ASSERT_EQ(source->frameCount(), static_cast<int>(c.seconds.size()));
    for (std::size_t i = 0; i < c.seconds.size(); ++i)
        EXPECT_NEAR(toDouble(source->times().at(static_cast<std::int64_t>(i))), c.seconds[i], 1e-9) << i;
}

INSTANTIATE_TEST_SUITE_P(Forms, FrameTimesTest, ::testing::ValuesIn(kTimes),
                         [](const auto& info) { return std::string(info.param.name); });

// A recording's time table that cannot be read leaves the video's own frame rate, and
// the warnings say why: the frames themselves are sound.
TEST(VideoTimeTableTest, UnreadableTableLeavesTheFrameRate)
{
    ScratchFolder folder{"nembra-video-times"};
    const fs::path video = folder.path() / "Video 1.avi";
    ASSERT_TRUE(writeMjpegAvi(video, sweep(), 25.0));
    ASSERT_TRUE(writeText(folder.path() / "Video 1.times.csv", "Frame Number,Time (s)\r\n0,0\r\n1,abc\r\n"));
    const auto source = FrameSource::open(file(video));
    EXPECT_EQ(source->frameCount(), kFrames);
    EXPECT_FALSE(source->times().isListed());
    EXPECT_NEAR(toDouble(source->times().at(3)), 0.12, 1e-9);
    EXPECT_EQ(source->warnings(),
              (std::vector<std::string>{"time table Video 1.times.csv: line 3: \"abc\" is not a time; the frames are "
                                        "timed by the video's frame rate"}));
}

// ---- refusals ----

struct RefusalCase {
    const char* name;
    std::function<MediaInput(const fs::path&)> make;
    std::string reason; // what() of the InputError
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// A TIFF page whose directory claims width x height pixels over a small picture's data.
void claimTiffSize(const fs::path& path, std::uint32_t width, std::uint32_t height)
{
    TIFF* tiff = TIFFOpen(path.string().c_str(), "r+");
    ASSERT_TRUE(tiff);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFRewriteDirectory(tiff);
    TIFFClose(tiff);
}

const RefusalCase kRefusals[] = {
    {"HugeVideoFrames",
     [](const fs::path& f) {
         writeMjpegAvi(f / "huge.avi", sweep());
         claimFrameSize(f / "huge.avi", 20000, 20000);
         return file(f / "huge.avi");
     },
     "the video's frames are 20000 x 20000 pixels, more than the 100 megapixels that are read"},
    {"LargeVideoFrames",
     [](const fs::path& f) {
         writeMjpegAvi(f / "large.avi", sweep());
         claimFrameSize(f / "large.avi", 12000, 10000);
         return file(f / "large.avi");
     },
     "the video's frames are 12000 x 10000 pixels, more than the 100 megapixels that are read"},
    {"HugeTiffPage",
     [](const fs::path& f) {
         cv::imwrite((f / "huge.tif").string(), sweep()[0]);
         claimTiffSize(f / "huge.tif", 20000, 20000);
         return file(f / "huge.tif");
     },
     "the picture is 20000 x 20000 pixels, more than the 100 megapixels that are read"},
    {"TwelveBitCine",
     [](const fs::path& f) {
         std::vector<cv::Mat> frames;
         for (const cv::Mat& frame : sweep()) {
             cv::Mat twelve;
             frame.convertTo(twelve, CV_16U, 16.0);
             frames.push_back(twelve);
         }
         writeCine(f / "deep.cine", frames, 1000, 12);
         return file(f / "deep.cine");
     },
     "its 16-bit frames hold 12-bit values, which the video decoder reads at 8 bits of the 16-bit range; "
     "export the recording as a 16-bit TIFF stack or image sequence"},
    {"UnacceptedType",
     [](const fs::path& f) {
         writeText(f / "drop.gif", "GIF89a");
         return file(f / "drop.gif");
     },
     "not an accepted file type (.avi, .mp4, .m4v, .mov, .mkv, .webm, .wmv, .mpg, .mpeg, .mxf, .cine, .png, .jpg, "
     ".jpeg, .bmp, .tif, .tiff)"},
    {"BadTimeTable",
     [](const fs::path& f) {
         writeTiffStack(f / "stack.tif", sweep());
         writeText(f / "stack.times.csv", "time\n0\n0.1\n0.2\n");
         return file(f / "stack.tif");
     },
     "time table stack.times.csv: it has 3 rows for 6 frames"},
    {"TimeTableWithoutATime",
     [](const fs::path& f) {
         writeSequence(f, "a", ".png", sweep());
         writeText(f / "a.times.csv", "file,time\na0001.png,0\na0002.png,later\n");
         return MediaInput{(f / "a0001.png").string(), true, std::nullopt, {}};
     },
     "time table a.times.csv: line 3: \"later\" is not a time"},
    {"FolderOfTwoSequences",
     [](const fs::path& f) {
         writeSequence(f, "left_", ".png", sweep());
         writeSequence(f, "right_", ".png", {sweep()[0], sweep()[1]});
         return file(f);
     },
     "the folder holds several numbered sequences: left_*.png (6 pictures), right_*.png (2 pictures); name one "
     "with a pattern such as "},
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {
protected:
    ScratchFolder folder{"nembra-refusals"};
};

TEST_P(RefusalTest, RefusedWithItsReason)
{
    const RefusalCase& c = GetParam();
    const MediaInput input = c.make(folder.path());
    try {
        FrameSource::open(input);
        FAIL() << "opened";
    } catch (const InputError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with(c.reason)) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A header that claims a hundred million frames in a file of a few: the count is what the
// file's index holds, and reading ends there.
TEST(HostileVideoTest, FrameCountOfAnAviIsWhatItsIndexHolds)
{
    ScratchFolder folder;
    const fs::path path = folder.path() / "claims.avi";
    ASSERT_TRUE(writeMjpegAvi(path, sweep()));
    ASSERT_TRUE(claimFrameCount(path, 100'000'000));
    const auto source = FrameSource::open(path.string());
    EXPECT_EQ(source->frameCount(), kFrames);
    cv::Mat frame;
    int read = 0;
    while (source->read(frame))
        ++read;
    EXPECT_EQ(read, kFrames);
}

// A frame of a sequence that is there but cannot be decoded, or has another size: the read
// says which file and why; the frames before it are read.
TEST(SequenceFrameTest, DamagedOrMisfitPictureNamesItsFile)
{
    ScratchFolder folder;
    std::vector<cv::Mat> frames = sweep();
    frames[4] = cv::Mat(60, 80, CV_8UC1, cv::Scalar(100));
    const auto files = writeSequence(folder.path(), "drop_", ".png", frames);
    fs::resize_file(files[2], fs::file_size(files[2]) / 2);
    const auto source = FrameSource::open(MediaInput{files[0].string(), true, std::nullopt, {}});
    cv::Mat frame;
    ASSERT_TRUE(source->read(frame) && source->read(frame));
    try {
        source->read(frame);
        FAIL() << "a cut picture was read";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "drop_0003.png: the PNG data is cut short");
    }
    ASSERT_TRUE(source->seek(3) && source->read(frame));
    try {
        source->read(frame);
        FAIL() << "a picture of another size was read";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "drop_0005.png is 80 x 60 pixels of 8 bits, grey, the first frame 160 x 120 "
                               "pixels of 8 bits, grey");
    }
}

// A numbering with a gap is read as it is and said; pictures without a number in a
// sequence's folder are left out and said.
TEST(SequenceFrameTest, GapsAndLeftOutPicturesAreWarnedOf)
{
    ScratchFolder folder;
    writeSequence(folder.path(), "drop_", ".png", sweep(), 8, 1, {10, 11, 12, 14});
    cv::imwrite((folder.path() / "background.png").string(), sweep()[0]);
    const auto source = FrameSource::open(folder.path().string());
    ASSERT_EQ(source->frameCount(), kFrames);
    EXPECT_EQ(source->warnings(),
              (std::vector<std::string>{"the numbering jumps from drop_9.png to drop_13.png (3 pictures missing)",
                                        "the numbering jumps from drop_13.png to drop_15.png (1 picture missing)",
                                        "1 pictures without a number left out (background.png)"}));
}

// TIFF pages beyond 8 and 16 bits per sample, and grey stored white-is-zero.
TEST(TiffPageTest, PackedAndInvertedGrey)
{
    ScratchFolder folder;
    const fs::path path = folder.path() / "packed.tif";
    TIFF* tiff = TIFFOpen(path.string().c_str(), "w");
    ASSERT_TRUE(tiff);
    const std::uint32_t width = 3, height = 2;
    // Page 0: 12 bits per sample; page 1: 8 bits, white is zero.
    const std::uint16_t twelve[] = {0, 2048, 4095, 1, 100, 4000};
    for (int page = 0; page < 2; ++page) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, page == 0 ? 12 : 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, page == 0 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
        for (std::uint32_t y = 0; y < height; ++y) {
            unsigned char row[8] = {};
            if (page == 0) {
                // Three 12-bit samples, most significant bit first: 36 bits in 5 bytes.
                std::uint64_t bits = 0;
                for (std::uint32_t x = 0; x < width; ++x)
                    bits = (bits << 12) | twelve[y * width + x];
                bits <<= 4;
                for (int b = 0; b < 5; ++b)
                    row[b] = static_cast<unsigned char>(bits >> (32 - 8 * b));
            } else {
                row[0] = 0;
                row[1] = 55;
                row[2] = 255;
            }
            ASSERT_EQ(TIFFWriteScanline(tiff, row, y, 0), 1);
        }
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);

    const auto source = FrameSource::open(path.string());
    ASSERT_EQ(source->kind(), MediaKind::TiffStack);
    cv::Mat page;
    // 12-bit values spread over the 16-bit range: v x 65535 / 4095, rounded.
    ASSERT_TRUE(source->read(page));
    ASSERT_EQ(page.type(), CV_16UC1);
    for (std::uint32_t i = 0; i < width * height; ++i)
        EXPECT_EQ(page.at<std::uint16_t>(static_cast<int>(i / width), static_cast<int>(i % width)),
                  static_cast<std::uint16_t>((twelve[i] * 65535u + 2047u) / 4095u))
            << i;
    // White-is-zero turned the right way up.
    ASSERT_THROW(source->read(page), InputError); // another depth than the first page's
    auto second = source->reopen();
    ASSERT_TRUE(second->seek(1) && second->read(page));
    ASSERT_EQ(page.type(), CV_8UC1);
    EXPECT_EQ(page.at<uchar>(0, 0), 255);
    EXPECT_EQ(page.at<uchar>(0, 1), 200);
    EXPECT_EQ(page.at<uchar>(0, 2), 0);
}

// The table of file types: the dialog's filter and the command line take each extension in
// any letter case.
TEST(FileTypesTest, ExtensionsInAnyLetterCase)
{
    for (const auto& [name, family] : {std::pair{"DROP.AVI", FileFamily::Video}, std::pair{"run.Cine", FileFamily::Video},
                                       std::pair{"a.MP4", FileFamily::Video}, std::pair{"x.TiFf", FileFamily::Picture},
                                       std::pair{"IMG_0001.JPG", FileFamily::Picture}, std::pair{"s.bmp", FileFamily::Picture}}) {
        const auto type = fileTypeOf(name);
        ASSERT_TRUE(type) << name;
        EXPECT_EQ(type->family, family) << name;
    }
    for (const char* name : {"notes.txt", "picture", "drop.png.bak", ".avi"})
        EXPECT_FALSE(fileTypeOf(name)) << name;
    const std::string filter = openDialogFilter();
    for (const FileType& type : fileTypes()) {
        std::string upper(type.extension);
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_NE(filter.find("*" + std::string(type.extension) + " "), std::string::npos) << type.extension;
        EXPECT_NE(filter.find("*" + upper), std::string::npos) << upper;
    }
    EXPECT_TRUE(filter.starts_with("Video and image files ("));
}

} // namespace
