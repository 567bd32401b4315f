// SPDX-License-Identifier: GPL-3.0-or-later
// nembra-ca analyse over every kind of input: the same drops stored as pictures, numbered
// sequences (a folder, a pattern), TIFF stacks, 16-bit pictures and stacks, AVI, MP4 and
// Phantom .cine files give the same numbers frame for frame; the times of sequences and
// stacks; hostile files refused quickly with one line.

#include "CliTestSupport.h"
#include "MediaFixtures.h"

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <functional>

using namespace clitest;
namespace mf = media_fixtures;

namespace {

constexpr int kFrames = 8;

struct Drops {
    std::vector<cv::Mat> frames; // grey, 320 x 240
    nembra::synth::Roi roi;
};

const Drops& drops()
{
    static const Drops made = [] {
        Drops d;
        d.frames = mf::sessileFrames(kFrames, 50.0, 2.0, {}, d.roi, {320, 240});
        return d;
    }();
    return made;
}

std::vector<cv::Mat> sixteenBitDrops()
{
    std::vector<cv::Mat> frames;
    for (const cv::Mat& frame : drops().frames)
        frames.push_back(mf::sixteenBit(frame));
    return frames;
}

std::vector<std::string> measured(const std::string& input, const fs::path& folder,
                                  const std::vector<std::string>& extra = {})
{
    std::vector<std::string> args{"analyse", input, "--format", "jsonl", "--roi", nembra::synth::roiArgument(drops().roi)};
    args.insert(args.end(), extra.begin(), extra.end());
    const CliRun run = runCli(args, folder);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return lines(run.out);
}

// The reference: every drop as a picture of its own, measured one by one.
const std::vector<std::string>& eachPicture()
{
    static const std::vector<std::string> rows = [] {
        const mf::ScratchFolder folder("nembra-cli-reference");
        std::vector<std::string> out;
        for (std::size_t i = 0; i < drops().frames.size(); ++i) {
            const fs::path path = folder.path() / ("drop" + std::to_string(i) + ".png");
            cv::imwrite(path.string(), drops().frames[i]);
            const auto row = measured(path.string(), folder.path());
            out.push_back(row.empty() ? "" : row.front());
        }
        return out;
    }();
    return rows;
}

struct InputCase {
    const char* name;
    // Writes the input into the folder; the argument that names it.
    std::function<std::string(const fs::path&)> make;
    double tolerance; // degrees from the pictures' angles; 0: the same numbers (lossless storage)
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

const InputCase kInputs[] = {
    {"SequenceFolder",
     [](const fs::path& f) {
         fs::create_directory(f / "frames");
         mf::writeSequence(f / "frames", "drop_", ".png", drops().frames);
         return (f / "frames").string() + "/";
     },
     0.0},
    {"SequencePatternOfBmp",
     [](const fs::path& f) {
         mf::writeSequence(f, "IMG", ".BMP", drops().frames, 1, 6);
         return (f / "IMG%06d.BMP").string();
     },
     0.0},
    {"SixteenBitTiffSequence",
     [](const fs::path& f) {
         mf::writeSequence(f, "deep_", ".tif", sixteenBitDrops());
         return (f / "deep_*.tif").string();
     },
     0.0},
    {"TiffStack",
     [](const fs::path& f) {
         mf::writeTiffStack(f / "stack.tif", drops().frames);
         return (f / "stack.tif").string();
     },
     0.0},
    {"SixteenBitTiffStack",
     [](const fs::path& f) {
         mf::writeTiffStack(f / "deep.tiff", sixteenBitDrops());
         return (f / "deep.tiff").string();
     },
     0.0},
    {"PhantomCine",
     [](const fs::path& f) {
         mf::writeCine(f / "drop.cine", drops().frames, 500);
         return (f / "drop.cine").string();
     },
     0.0},
    // Lossy: the frames differ from the pictures by a level here and there, which moves the
    // standard fit's angles by up to a few degrees.
    {"H264Mp4",
     [](const fs::path& f) {
         mf::encodeWithFfmpeg(f / "drop.mp4", drops().frames, {"-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv444p"});
         return (f / "drop.mp4").string();
     },
     3.0},
    {"MotionJpegAvi",
     [](const fs::path& f) {
         mf::writeMjpegAvi(f / "drop.avi", drops().frames);
         return (f / "drop.avi").string();
     },
     3.0},
};

class CliInputKindTest : public ::testing::TestWithParam<InputCase> {};

TEST_P(CliInputKindTest, MeasuresTheFramesAsThePicturesTheyHold)
{
    const InputCase& c = GetParam();
    TempFolder temp;
    const std::string input = c.make(temp.path());
    const auto rows = measured(input, temp.path(), {"--fps", "50"});
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        const std::string& row = rows[static_cast<std::size_t>(i)];
        const std::string& picture = eachPicture()[static_cast<std::size_t>(i)];
        EXPECT_EQ(jsonNumber(row, "framenum"), i);
        ASSERT_FALSE(jsonValue(row, "error")) << row;
        if (c.tolerance == 0.0) {
            for (const char* key : {"angle1", "angle2", "left rmse", "drop width", "baseintercepts"})
                EXPECT_EQ(*jsonValue(row, key), *jsonValue(picture, key)) << key << " of frame " << i;
        } else {
            for (const char* key : {"angle1", "angle2"})
                EXPECT_NEAR(jsonNumber(row, key), jsonNumber(picture, key), c.tolerance) << key << " of frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CliInputKindTest, ::testing::ValuesIn(kInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// The times: --fps for a stack, a time table beside a sequence (which --fps does not
// override), and none at all, which standard error says.
TEST(CliInputTimesTest, FromTheFrameRateOrTheTimeTable)
{
    TempFolder temp;
    mf::writeTiffStack(temp.path() / "stack.tif", drops().frames);
    mf::writeSequence(temp.path(), "shot_", ".png", drops().frames);
    std::string table = "file,time (ms)\n";
    for (int i = 0; i < kFrames; ++i)
        table += "shot_000" + std::to_string(i + 1) + ".png," + std::to_string(100 + i * i) + "\n";
    mf::writeText(temp.path() / "shot.times.csv", table);

    const auto stack = measured("stack.tif", temp.path(), {"--fps", "200"});
    const auto sequence = measured("shot_%04d.png", temp.path(), {"--fps", "200"});
    ASSERT_EQ(stack.size(), static_cast<std::size_t>(kFrames));
    ASSERT_EQ(sequence.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_NEAR(jsonNumber(stack[static_cast<std::size_t>(i)], "time"), i / 200.0, 1e-12);
        EXPECT_NEAR(jsonNumber(sequence[static_cast<std::size_t>(i)], "time"), i * i / 1000.0, 1e-12);
    }

    // The ROI that holds the drops, so that standard error says no more than the times.
    const CliRun untimed = runCli(
        {"analyse", "stack.tif", "--format", "jsonl", "--roi", nembra::synth::roiArgument(drops().roi)}, temp.path());
    EXPECT_EQ(untimed.exitCode, 0);
    EXPECT_EQ(untimed.err, "nembra-ca: stack.tif: no time table beside it and no --fps: every time is 0\n");
    for (const std::string& row : lines(untimed.out))
        EXPECT_EQ(*jsonValue(row, "time"), "0");
}

// A gap in a sequence's numbering is measured as it is and named on standard error; the
// times follow the numbers.
TEST(CliInputTimesTest, GapInTheNumberingIsNamed)
{
    TempFolder temp;
    mf::writeSequence(temp.path(), "d", ".png", drops().frames, 1, 2, {3});
    const CliRun run = runCli(
        {"analyse", ".", "--format", "jsonl", "--fps", "10", "--roi", nembra::synth::roiArgument(drops().roi)},
        temp.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "nembra-ca: .: the numbering jumps from d02.png to d04.png (1 picture missing)\n");
    const auto rows = lines(run.out);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kFrames));
    EXPECT_NEAR(jsonNumber(rows[1], "time"), 0.1, 1e-12);
    EXPECT_NEAR(jsonNumber(rows[2], "time"), 0.3, 1e-12);
}

struct RefusalCase {
    const char* name;
    std::function<std::string(const fs::path&)> make;
    std::string says; // after "nembra-ca: NAME: "
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase kRefusals[] = {
    {"HugeVideoFrames",
     [](const fs::path& f) {
         mf::writeMjpegAvi(f / "huge.avi", drops().frames);
         mf::claimFrameSize(f / "huge.avi", 20000, 20000);
         return std::string("huge.avi");
     },
     "the video's frames are 20000 x 20000 pixels, more than the 100 megapixels that are read"},
    {"FolderWithoutPictures",
     [](const fs::path& f) {
         fs::create_directory(f / "empty");
         return std::string("empty");
     },
     "the folder holds no numbered pictures (.png, .jpg, .jpeg, .bmp, .tif, .tiff)"},
    {"PatternMatchingNothing",
     [](const fs::path&) { return std::string("drop_%04d.png"); }, "no file matches the pattern"},
};

class CliRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CliRefusalTest, OneLineNamingTheInputAndWhy)
{
    const RefusalCase& c = GetParam();
    TempFolder temp;
    const std::string input = c.make(temp.path());
    const CliRun run = runCli({"analyse", input, "--format", "jsonl"}, temp.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "nembra-ca: " + input + ": " + c.says + "\n");
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, CliRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A header claiming a hundred million frames in a file of eight: with several jobs too, the
// run measures the eight and ends, its memory that of any short video.
TEST(CliHostileTest, HundredMillionFrameHeaderGivesTheFramesThereAre)
{
    TempFolder temp;
    ASSERT_TRUE(mf::writeMjpegAvi(temp.path() / "claims.avi", drops().frames));
    ASSERT_TRUE(mf::claimFrameCount(temp.path() / "claims.avi", 100'000'000));
    for (const char* jobs : {"1", "4"}) {
        const CliRun run = runCli({"analyse", "claims.avi", "--format", "jsonl", "--jobs", jobs}, temp.path());
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(lines(run.out).size(), static_cast<std::size_t>(kFrames)) << jobs;
    }
}

// A sequence's folder given in --output-dir's run names its result file.
TEST(CliInputTimesTest, FolderGivesItsNameToItsResultFile)
{
    TempFolder temp;
    fs::create_directory(temp.path() / "run7");
    mf::writeSequence(temp.path() / "run7", "f", ".png", {drops().frames[0], drops().frames[1]});
    const CliRun run = runCli({"analyse", "run7/", "--output-dir", "results", "--fps", "1"}, temp.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(temp.path() / "results" / "run7.csv"));
}

} // namespace
