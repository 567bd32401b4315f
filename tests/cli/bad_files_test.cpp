// SPDX-License-Identifier: GPL-3.0-or-later
// What nembra-ca says about the odd files of a real folder: each input gets a correct
// analysis or one line naming it and the reason, and the exit code tells which.

#include "CliTestSupport.h"
#include "SyntheticDrop.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

using namespace clitest;
namespace synth = nembra::synth;

namespace {

// What the tests draw once: a 60 degree drop, its measurement ROI and a short video of it,
// kept in memory (the video is written through a folder that is removed at once).
struct Inputs {
    cv::Mat drop; // 8-bit, three channels
    synth::SessileTruth truth;
    std::string video; // bytes of a 10-frame Motion-JPEG .avi
};

const Inputs& inputs()
{
    static const Inputs made = [] {
        Inputs in;
        const ScratchFolder scratch("nembra-bad-inputs");
        synth::RenderStyle style;
        style.width = 640;
        style.height = 360;
        synth::SessileDrop drop;
        drop.contactAngleDeg = 60.0;
        drop.baseWidthPx = 200.0;
        cv::cvtColor(synth::renderSessile(drop, style, &in.truth), in.drop, cv::COLOR_GRAY2BGR);
        const fs::path video = scratch.path() / "drop.avi";
        cv::VideoWriter writer(video.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, in.drop.size(), true);
        for (int i = 0; i < 10; ++i)
            writer.write(in.drop);
        writer.release();
        in.video = readFile(video);
        return in;
    }();
    return made;
}

std::string roiArgument()
{
    return synth::roiArgument(inputs().truth.roi);
}

void writePicture(const fs::path& path, const cv::Mat& picture, const std::vector<int>& params = {})
{
    ASSERT_TRUE(cv::imwrite(path.string(), picture, params)) << path;
}

std::string encoded(const std::string& extension, const cv::Mat& picture)
{
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(cv::imencode(extension, picture, bytes));
    return std::string(bytes.begin(), bytes.end());
}

void appendChunk(std::string& png, const char* type, const std::string& data)
{
    const auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png += static_cast<char>((v >> shift) & 0xff);
    };
    put32(static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    put32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A valid black grey-level PNG of the given size, compressed row by row, so that a
// picture of hundreds of megapixels takes a few hundred kilobytes and little memory.
std::string blackPng(std::uint32_t width, std::uint32_t height)
{
    std::string ihdr;
    for (const std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr += static_cast<char>((v >> shift) & 0xff);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5); // 8 bits, grey, deflate, no filter, no interlace

    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, 15, 8, Z_RLE), Z_OK);
    std::vector<unsigned char> row(width + 1, 0), out(1 << 16);
    std::string idat;
    for (std::uint32_t y = 0; y < height; ++y) {
        stream.next_in = row.data();
        stream.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            idat.append(reinterpret_cast<char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", ihdr);
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", "");
    return png;
}

// Makes the input in `folder` and returns the name to pass on the command line.
using Maker = std::function<std::string(const fs::path& folder)>;

struct BadFileCase {
    const char* name;
    Maker make;
    int exitCode;
    // Empty: the drop is measured. "frame: TEXT": the file is read but its one frame fails
    // with TEXT. Otherwise the reason on the one line naming the file.
    std::string says;
};

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

Maker bytesAs(std::string name, std::function<std::string()> bytes)
{
    return [name, bytes](const fs::path& folder) {
        writeFile(folder / name, bytes());
        return name;
    };
}

Maker pictureAs(std::string name, std::function<cv::Mat()> picture, std::vector<int> params = {})
{
    return [name, picture, params](const fs::path& folder) {
        writePicture(folder / name, picture(), params);
        return name;
    };
}

cv::Mat sixteenBit()
{
    cv::Mat wide;
    inputs().drop.convertTo(wide, CV_16UC3, 257.0);
    return wide;
}

// Alpha falling from opaque to half transparent across the picture; the colour stays.
cv::Mat withAlpha()
{
    cv::Mat bgra;
    cv::cvtColor(inputs().drop, bgra, cv::COLOR_BGR2BGRA);
    std::vector<cv::Mat> planes;
    cv::split(bgra, planes);
    for (int c = 0; c < bgra.cols; ++c)
        planes[3].col(c).setTo(255 - 128 * c / bgra.cols);
    cv::merge(planes, bgra);
    return bgra;
}

cv::Mat greyOnly()
{
    cv::Mat grey;
    cv::cvtColor(inputs().drop, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

const BadFileCase kCases[] = {
    {"ZeroBytePicture", bytesAs("empty.png", [] { return std::string(); }), 1, "is empty"},
    {"ZeroByteVideo", bytesAs("empty.avi", [] { return std::string(); }), 1, "is empty"},
    {"TextNamedPng", bytesAs("notes.png", [] { return std::string("Drop 3, 21 C, water\n"); }), 1,
     "not a PNG, JPEG, BMP or TIFF picture"},
    {"TextNamedAvi", bytesAs("notes.avi", [] { return std::string("Drop 3, 21 C, water\n"); }), 1,
     "cannot be opened as a video"},
    {"VideoHeaderOnly", bytesAs("cut.avi", [] { return inputs().video.substr(0, 2048); }), 1,
     "cannot be opened as a video"},
    {"VideoCutAfterFourFrames",
     bytesAs("half.avi",
             [] {
                 // The Motion-JPEG frames follow the header; keep the header and about four of ten.
                 const std::string& whole = inputs().video;
                 return whole.substr(0, whole.size() * 4 / 10);
             }),
     1, "decoding stopped at frame"},
    {"OnePixel", pictureAs("dot.png", [] { return cv::Mat(1, 1, CV_8UC3, cv::Scalar(30, 30, 30)); }), 0,
     "frame: "},
    {"SixteenBitPng", pictureAs("wide.png", sixteenBit), 0, ""},
    {"AlphaPng", pictureAs("alpha.png", withAlpha), 0, ""},
    {"GreyOnlyPng", pictureAs("grey.png", greyOnly), 0, ""},
    {"ProgressiveJpeg",
     pictureAs("progressive.jpg", [] { return inputs().drop; }, {cv::IMWRITE_JPEG_PROGRESSIVE, 1, cv::IMWRITE_JPEG_QUALITY, 95}),
     0, ""},
    {"PngNamedJpg", bytesAs("screenshot.jpg", [] { return encoded(".png", inputs().drop); }), 0, ""},
    {"UpperCaseExtension", pictureAs("DROP.PNG", [] { return inputs().drop; }), 0, ""},
    {"SpacesAndNonAscii", pictureAs("Tropfen \u00FCber Glas 30\u00B0 \u6C34.png", [] { return inputs().drop; }), 0,
     ""},
    {"JpegCutShort", bytesAs("cut.jpg", [] {
         const std::string whole = encoded(".jpg", inputs().drop);
         return whole.substr(0, whole.size() / 2);
     }), 1, "the JPEG data is cut short"},
    {"PngCutShort", bytesAs("cut.png", [] {
         const std::string whole = encoded(".png", inputs().drop);
         return whole.substr(0, whole.size() / 2);
     }), 1, "the PNG data is cut short"},
    {"PngWithoutSize", bytesAs("nosize.png", [] {
         std::string png = encoded(".png", inputs().drop);
         png.replace(16, 8, std::string(8, '\0'));
         return png;
     }), 1, "the picture's header is damaged"},
    {"HugePicture", bytesAs("huge.png", [] { return blackPng(20000, 20000); }), 1,
     "the picture is 20000 x 20000 pixels, more than the 100 megapixels that are read"},
    {"MissingFile", [](const fs::path&) { return std::string("missing.png"); }, 1, "no such file"},
    {"FolderNamedLikeAPicture",
     [](const fs::path& folder) {
         fs::create_directory(folder / "shots.png");
         return std::string("shots.png");
     },
     1, "is a folder"},
    {"FolderNamedLikeAVideo",
     [](const fs::path& folder) {
         fs::create_directory(folder / "runs.avi");
         return std::string("runs.avi");
     },
     1, "is a folder"},
};

class BadFileTest : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadFileTest, GetsAnAnalysisOrOneLineNamingFileAndReason)
{
    const BadFileCase& c = GetParam();
    TempFolder temp;
    const std::string file = c.make(temp.path());
    const CliRun run = runCli({"analyse", file, "--format", "jsonl", "--roi", roiArgument()}, temp.path());

    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const auto objects = lines(run.out);
    if (c.says.empty()) {
        EXPECT_EQ(run.err, "");
        ASSERT_EQ(objects.size(), 1u) << run.out;
        EXPECT_FALSE(jsonValue(objects[0], "error")) << objects[0];
        EXPECT_NEAR(jsonNumber(objects[0], "average_angle"), inputs().truth.contactAngleDeg, 3.0) << objects[0];
    } else if (c.says.starts_with("frame: ")) {
        // Read, but nothing to measure: the row carries the failure text and no values.
        EXPECT_EQ(run.err, "nembra-ca: 1 of 1 frames could not be measured\n");
        ASSERT_EQ(objects.size(), 1u) << run.out;
        const auto error = jsonValue(objects[0], "error");
        ASSERT_TRUE(error) << objects[0];
        EXPECT_GT(error->size(), 2u);
        EXPECT_FALSE(jsonValue(objects[0], "angle1")) << objects[0];
    } else {
        const auto errors = lines(run.err);
        ASSERT_EQ(errors.size(), 1u) << run.err;
        EXPECT_TRUE(errors[0].starts_with("nembra-ca: " + file + ": " + c.says)) << errors[0];
        // Frames decoded before a video broke off are measured; nothing else is written.
        if (!fs::path(file).extension().compare(".avi") && c.says.starts_with("decoding stopped"))
            EXPECT_GT(objects.size(), 0u);
        else
            EXPECT_EQ(objects.size(), 0u) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadFileTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A CMYK JPEG, as some scanners and image editors write them; drawn with ImageMagick.
TEST(BadFileTest, CmykJpegIsMeasured)
{
    if (std::system("command -v convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempFolder temp;
    writePicture(temp.path() / "rgb.png", inputs().drop);
    const std::string convert = "convert " + shellQuote((temp.path() / "rgb.png").string()) + " -colorspace CMYK "
                                + shellQuote((temp.path() / "cmyk.jpg").string());
    ASSERT_EQ(std::system(convert.c_str()), 0);
    const CliRun run = runCli({"analyse", "cmyk.jpg", "--format", "jsonl", "--roi", roiArgument()}, temp.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto objects = lines(run.out);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_FALSE(jsonValue(objects[0], "error")) << objects[0];
}

// Bad files among good ones: each bad one gets its line, the good ones are all measured.
TEST(BadFileTest, GoodFilesAroundBadOnesAreStillMeasured)
{
    TempFolder temp;
    writePicture(temp.path() / "a.png", inputs().drop);
    writeFile(temp.path() / "empty.png", "");
    writeFile(temp.path() / "b.avi", inputs().video);
    const CliRun run = runCli(
        {"analyse", "a.png", "empty.png", "missing.avi", "b.avi", "--format", "jsonl", "--roi", roiArgument()},
        temp.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "nembra-ca: empty.png: is empty\nnembra-ca: missing.avi: no such file\n");
    const auto objects = lines(run.out);
    ASSERT_EQ(objects.size(), 11u);
    for (const auto& object : objects)
        EXPECT_FALSE(jsonValue(object, "error")) << object;
}

// Several runs at once on a damaged video, on a machine whose GStreamer plug-in registry
// has not been built yet (a fresh cache folder per round): each run ends in time with its
// one line. Videos are decoded by FFmpeg alone, so whatever other video back ends are
// installed neither print their own complaints nor hang the decoding thread.
TEST(BadFileTest, DamagedVideosRunAtOnceEachEndWithOneLine)
{
    constexpr int kRounds = 3;
    constexpr int kRunsAtOnce = 4;
    TempFolder temp;
    writeFile(temp.path() / "cut.avi", inputs().video.substr(0, 2048));
    writeFile(temp.path() / "notes.avi", "Drop 3, 21 C, water\n");
    int hung = 0, extraLines = 0;
    for (int round = 0; round < kRounds; ++round) {
        const fs::path cache = temp.path() / ("cache-" + std::to_string(round));
        fs::create_directories(cache);
        std::vector<std::unique_ptr<CliProcess>> runs;
        for (int i = 0; i < kRunsAtOnce; ++i) {
            const std::string file = i % 2 ? "notes.avi" : "cut.avi";
            CliProcessOptions options;
            options.environment["XDG_CACHE_HOME"] = cache.string();
            runs.push_back(std::make_unique<CliProcess>(std::vector<std::string>{"analyse", file, "--format", "jsonl"},
                                                        temp.path(), options));
        }
        for (int i = 0; i < kRunsAtOnce; ++i) {
            SCOPED_TRACE("round " + std::to_string(round) + ", run " + std::to_string(i));
            CliProcess& run = *runs[static_cast<std::size_t>(i)];
            const std::optional<int> exitCode = run.wait(std::chrono::seconds(60));
            if (!exitCode) {
                ++hung;
                ADD_FAILURE() << "still running after 60 s";
                continue;
            }
            const std::string file = i % 2 ? "notes.avi" : "cut.avi";
            EXPECT_EQ(*exitCode, 1);
            const auto errors = lines(run.err());
            extraLines += std::max(0, static_cast<int>(errors.size()) - 1);
            EXPECT_EQ(run.err(), "nembra-ca: " + file + ": cannot be opened as a video\n");
            EXPECT_EQ(run.out(), "");
        }
    }
    RecordProperty("hung", hung);
    RecordProperty("extra lines", extraLines);
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(extraLines, 0);
}

} // namespace
