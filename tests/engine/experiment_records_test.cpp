// SPDX-License-Identifier: GPL-3.0-or-later
#include "EngineError.h"
#include "ExperimentClass.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace nembra {
namespace {

// True only when the entry is filled, holds the integer alternative and equals the value. An empty
// entry or a stored 0.0 does not count as whole 0, so the tests can tell the two number kinds
// apart. Checking the alternative first keeps std::get from throwing.
bool isWhole(const std::optional<RecordNumber>& entry, std::int64_t value)
{
    return entry && std::holds_alternative<std::int64_t>(*entry) && std::get<std::int64_t>(*entry) == value;
}

// The comparison is exact, with no tolerance, so expected values must be exactly representable or
// come from the same arithmetic as the stored ones. A whole number never matches, even when it is
// numerically equal.
bool isReal(const std::optional<RecordNumber>& entry, double value)
{
    return entry && std::holds_alternative<double>(*entry) && std::get<double>(*entry) == value;
}

// Builds a record whose valid frame indices are 0 to frames - 1. The last argument is the file
// type, 0 here against 1 for the still image, and the ROI stays as createData leaves it until a
// test calls setROI.
contExperiment videoRecord(int frames, double interval)
{
    contExperiment record;
    record.createData("clip.avi", frames, 1920, 1080, interval, cv::Mat(), 0);
    return record;
}

// Coordinates here are relative to the ROI, as the analyser delivers them. Most are multiples of a
// quarter, so adding a whole-pixel origin is exact in binary and the tests can compare with ==.
// Fit type 0 imitates a flat drop: both curves stay empty and both rmse values are 0.
ContactAngleResult sampleResult(int framenum, int fitType)
{
    ContactAngleResult result;
    result.framenum = framenum;
    result.edge = {{3, 4}, {5, 6}};
    if (fitType > 0) {
        result.leftFit = {{1.5, 2.5}, {2.0, 3.0}};
        result.rightFit = {{7.0, 8.0}};
    }
    result.angle1 = 30.0;
    result.angle2 = 30.01;
    result.averageAngle = 30.01;
    result.leftLine = {cv::Point2d(10, 100), cv::Point2d(183.25, 0.0)};
    result.rightLine = {cv::Point2d(300, 100), cv::Point2d(400.0, -73.205)};
    result.leftRmse = fitType > 0 ? 0.25 : 0.0;
    result.rightRmse = fitType > 0 ? 0.5 : 0.0;
    result.baseintercepts = {cv::Point2d(12.5, 40.0), cv::Point2d(212.5, 40.0)};
    result.leftContactPoint = 12.5;
    result.rightContactPoint = 212.5;
    result.fitType = fitType;
    // Agrees with the contact points above: 212.5 - 12.5 = 200.
    result.dropWidth = 200.0;
    return result;
}

TEST(ContExperiment, ConstructedEmpty)
{
    const contExperiment record;
    EXPECT_EQ(record.roidata, (std::array<double, 4>{0.0, 0.0, 0.0, 0.0}));
    EXPECT_TRUE(record.alldata().empty());
}

TEST(ContExperiment, StillImageHasOneWholeZeroFrame)
{
    contExperiment record;
    record.createData("drop.png", 1, 640, 480, 0.0, cv::Mat(480, 640, CV_8UC1), 1);
    EXPECT_EQ(record.length, 1);
    EXPECT_EQ(record.file_type, 1);
    // An image keeps its interval as the integer 0, not 0.0. The assertion has to stop the test
    // here, because std::get on the wrong alternative would throw.
    ASSERT_TRUE(std::holds_alternative<std::int64_t>(record.interval));
    EXPECT_EQ(std::get<std::int64_t>(record.interval), 0);
    ASSERT_EQ(record.numbers("framenum").size(), 1u);
    EXPECT_TRUE(isWhole(record.numbers("framenum")[0], 0));
    EXPECT_TRUE(isWhole(record.numbers("time")[0], 0));
    // Every named column exists with one entry per frame.
    EXPECT_EQ(record.alldata().size(), contExperiment::dataname.size());
    for (const std::string& name : contExperiment::dataname) {
        const RecordColumn& column = record.column(name);
        const std::size_t entries = std::visit(
            [](const auto& c) -> std::size_t {
                // A column is one of several types, and the image store counts its frames through
                // frameCount() instead of size(). The compile-time branch is needed because the
                // lambda is instantiated for every column type.
                if constexpr (std::is_same_v<std::decay_t<decltype(c)>, RoiImageStore>)
                    return static_cast<std::size_t>(c.frameCount());
                else
                    return c.size();
            },
            column);
        EXPECT_EQ(entries, 1u) << name;
    }
}

TEST(ContExperiment, VideoTimeColumnCountsIntervals)
{
    contExperiment record = videoRecord(250, 1.0 / 25.0);
    record.holdFrame(249);
    const NumberColumn& time = record.numbers("time");
    ASSERT_EQ(time.size(), 250u);
    EXPECT_TRUE(isReal(time[0], 0.0));
    EXPECT_TRUE(isReal(time[1], 0.04));
    EXPECT_NEAR(toDouble(*time[249]), 9.96, 1e-12);
    for (std::size_t i = 0; i < time.size(); ++i)
        ASSERT_TRUE(isReal(time[i], static_cast<double>(i) * 0.04)) << i;
    // A video that reports no frame rate has whole zeros, like an image.
    contExperiment noRate = videoRecord(3, 0.0);
    noRate.holdFrame(2);
    for (const auto& entry : noRate.numbers("time"))
        EXPECT_TRUE(isWhole(entry, 0));
}

// The columns hold the frames read so far: frame 0 after the load, and up to the last frame
// whose ROI image or result was stored. A header's frame count alone costs nothing.
TEST(ContExperiment, ColumnsGrowAsFramesAreRead)
{
    contExperiment record = videoRecord(100'000'000, 0.04);
    EXPECT_EQ(record.length, 100'000'000);
    EXPECT_EQ(record.heldFrames(), 1);
    for (const std::string& name : {"framenum", "time", "angle1"})
        EXPECT_EQ(record.numbers(name).size(), 1u) << name;
    EXPECT_EQ(record.points("edge").size(), 1u);

    record.setRoiImage(4, cv::Mat(2, 2, CV_8UC1));
    EXPECT_EQ(record.heldFrames(), 5);
    record.setMeasurement(sampleResult(9, 1));
    EXPECT_EQ(record.heldFrames(), 10);
    EXPECT_EQ(record.numbers("angle1").size(), 10u);
    EXPECT_EQ(record.points("left line").size(), 10u);
    EXPECT_TRUE(isWhole(record.numbers("framenum")[7], 7));
    EXPECT_TRUE(isReal(record.numbers("time")[7], 7 * 0.04));
    EXPECT_FALSE(record.numbers("angle1")[7].has_value());
    // An earlier frame does not shrink them; a rebuild keeps the frames held.
    record.setMeasurement(sampleResult(2, 1));
    EXPECT_EQ(record.heldFrames(), 10);
    record.createDataDict();
    EXPECT_EQ(record.numbers("angle1").size(), 10u);
    EXPECT_FALSE(record.numbers("angle1")[9].has_value());

    pendExperiment pend;
    pend.createData(100'000'000, 0.01);
    EXPECT_EQ(pend.heldFrames(), 1);
    PendantRunResult result;
    result.framenum = 6;
    pend.setMeasurement(result);
    EXPECT_EQ(pend.column("surface tension").size(), 7u);
    EXPECT_TRUE(isWhole(pend.column("framenum")[6], 6));
}

// Frames with times of their own: a time table, or a sequence whose numbering skips frames.
TEST(FrameTimes, ListedTimesStartAtTheFirstFrame)
{
    contExperiment record;
    record.createData("drop_0001.png", 3, 64, 48, FrameTimes::listed({12.5, 12.75, 13.5}), 0);
    record.holdFrame(2);
    EXPECT_TRUE(isReal(record.numbers("time")[0], 0.0));
    EXPECT_TRUE(isReal(record.numbers("time")[1], 0.25));
    EXPECT_TRUE(isReal(record.numbers("time")[2], 1.0));
    // The record's single interval says there is none.
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(record.interval));
    EXPECT_TRUE(isWhole(FrameTimes::listed({1.0, 2.0}).at(5), 0));
    EXPECT_TRUE(isWhole(FrameTimes::everyInterval(0.0).at(3), 0));
    EXPECT_TRUE(isWhole(FrameTimes::everyInterval(-1.0).at(3), 0));
    EXPECT_TRUE(isReal(FrameTimes::everyInterval(0.5).at(3), 1.5));
}

// A recording cut off before the rows of its last frames reached its time table: the
// frames past the table follow its last time at the video's frame interval, and the record
// still says it has no single interval.
TEST(FrameTimes, FramesPastTheListFollowAtTheInterval)
{
    contExperiment record;
    record.createData("Video 1.avi", 6, 64, 48, FrameTimes::listed({0.0, 0.1, 0.35}, 0.05), 0);
    record.holdFrame(5);
    const double expected[] = {0.0, 0.1, 0.35, 0.4, 0.45, 0.5};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(toDouble(*record.numbers("time")[i]), expected[i], 1e-12) << "frame " << i;
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(record.interval));
    EXPECT_TRUE(isWhole(FrameTimes::listed({1.0, 2.0}, 0.0).at(2), 0));
    EXPECT_TRUE(isWhole(FrameTimes::listed({1.0, 2.0}, 0.5).at(-1), 0));
}

TEST(ContExperiment, ResultStoredInFrameCoordinatesOfTheCurrentRoi)
{
    contExperiment record = videoRecord(5, 0.04);
    record.setROI({100.0, 50.0, 300.0, 200.0});
    record.setMeasurement(sampleResult(2, 1));

    EXPECT_TRUE(isReal(record.numbers("left contact point")[2], 112.5));
    EXPECT_TRUE(isReal(record.numbers("right contact point")[2], 312.5));
    const auto& edge = record.points("edge")[2];
    ASSERT_TRUE(edge.has_value());
    ASSERT_EQ(edge->size(), 2u);
    EXPECT_EQ(edge->points()[0], cv::Point2d(103.0, 54.0));
    EXPECT_EQ(record.points("left fit")[2]->points()[0], cv::Point2d(101.5, 52.5));
    EXPECT_EQ(record.points("left line")[2]->points()[1], cv::Point2d(283.25, 50.0));
    EXPECT_EQ(record.points("baseintercepts")[2]->points()[1], cv::Point2d(312.5, 90.0));
    // A fractional origin shifts by the pixels getROI actually cut.
    contExperiment fractional = videoRecord(5, 0.04);
    fractional.setROI({100.5, 50.75, 300.0, 200.0});
    fractional.setMeasurement(sampleResult(2, 1));
    EXPECT_TRUE(isReal(fractional.numbers("left contact point")[2], 112.5));
    EXPECT_EQ(fractional.points("edge")[2]->points()[0], cv::Point2d(103.0, 54.0));
    // Values that are not coordinates are stored unchanged; "time" is never overwritten.
    EXPECT_TRUE(isReal(record.numbers("angle2")[2], 30.01));
    EXPECT_TRUE(isReal(record.numbers("left rmse")[2], 0.25));
    EXPECT_TRUE(isWhole(record.numbers("fit_type")[2], 1));
    EXPECT_TRUE(isReal(record.numbers("time")[2], 2 * 0.04));
    // Other frames stay empty; frame 3 is not held before anything of it is stored.
    EXPECT_FALSE(record.numbers("angle1")[1].has_value());
    EXPECT_EQ(record.points("edge").size(), 3u);

    // The ROI in force when a result is stored is the one used.
    record.setROI({0.0, 0.0, 300.0, 200.0});
    record.setMeasurement(sampleResult(3, 1));
    EXPECT_EQ(record.points("edge")[3]->points()[0], cv::Point2d(3.0, 4.0));
}

TEST(ContExperiment, FlatDropStoresEmptyCurvesAndWholeZeros)
{
    contExperiment record = videoRecord(2, 0.04);
    record.setROI({10.0, 20.0, 300.0, 200.0});
    record.setMeasurement(sampleResult(0, 0));
    // A filled entry holding an empty curve means the frame was measured but has no fit, whereas
    // an entry without a value means no result was stored.
    ASSERT_TRUE(record.points("left fit")[0].has_value());
    EXPECT_TRUE(record.points("left fit")[0]->empty());
    ASSERT_TRUE(record.points("right fit")[0].has_value());
    EXPECT_TRUE(record.points("right fit")[0]->empty());
    EXPECT_TRUE(isWhole(record.numbers("left rmse")[0], 0));
    EXPECT_TRUE(isWhole(record.numbers("right rmse")[0], 0));
    // The result carries the double 200.0, yet the record of this flat drop holds the integer 200.
    EXPECT_TRUE(isWhole(record.numbers("drop width")[0], 200));
    EXPECT_TRUE(isWhole(record.numbers("fit_type")[0], 0));
}

TEST(ContExperiment, RebuildDropsResultsAndImagesKeepsFrameNumbers)
{
    contExperiment record = videoRecord(4, 0.04);
    record.setRoiImage(1, cv::Mat(10, 10, CV_8UC1, cv::Scalar(7)));
    record.setMeasurement(sampleResult(1, 1));
    record.createDataDict();
    for (const std::string& name : contExperiment::dataname) {
        if (name == "framenum" || name == "time" || name == "roi vid")
            continue;
        const RecordColumn& column = record.column(name);
        if (const auto* numbers = std::get_if<NumberColumn>(&column)) {
            for (const auto& entry : *numbers)
                EXPECT_FALSE(entry.has_value()) << name;
        } else {
            for (const auto& entry : std::get<PointsColumn>(column))
                EXPECT_FALSE(entry.has_value()) << name;
        }
    }
    ASSERT_EQ(record.numbers("framenum").size(), 2u);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(isWhole(record.numbers("framenum")[static_cast<std::size_t>(i)], i));
    EXPECT_TRUE(record.roiImage(1).empty());
}

class OutOfRangeFrame : public ::testing::TestWithParam<int> {};

TEST_P(OutOfRangeFrame, RejectedWithoutWriting)
{
    const int frame = GetParam();
    contExperiment cont = videoRecord(3, 0.04);
    // Caught by hand so that the message can be compared too. Its range "0 to 2" follows from the
    // three frames of the record.
    try {
        cont.setMeasurement(sampleResult(frame, 1));
        FAIL() << "expected a failure";
    } catch (const EngineError& e) {
        EXPECT_EQ(std::string(e.what()), "Frame " + std::to_string(frame) + " lies outside the record's frames 0 to 2");
    }
    // The frame check must come before the first write, so a rejected result leaves no trace in
    // the column.
    for (const auto& entry : cont.numbers("angle1"))
        EXPECT_FALSE(entry.has_value());

    pendExperiment pend;
    pend.createData(3, 0.01);
    PendantRunResult result;
    result.framenum = frame;
    EXPECT_THROW(pend.setMeasurement(result), EngineError);
    for (const auto& entry : pend.column("surface tension"))
        EXPECT_FALSE(entry.has_value());

    EXPECT_THROW(cont.setRoiImage(frame, cv::Mat(2, 2, CV_8UC1)), EngineError);
}

// One below the first frame, one just past the last (valid indices are 0 to 2), and one far
// outside.
INSTANTIATE_TEST_SUITE_P(Frames, OutOfRangeFrame, ::testing::Values(-1, 3, 1000));

TEST(ContExperiment, ColumnLookupByName)
{
    contExperiment record = videoRecord(2, 0.04);
    record.holdFrame(1);
    EXPECT_EQ(record.numbers("angle1").size(), 2u);
    EXPECT_EQ(record.points("right line").size(), 2u);
    EXPECT_EQ(record.roiImages().frameCount(), 2);
    const std::vector<std::pair<std::function<void()>, std::string>> failures{
        {[&] { record.column("angle3"); }, "The contact-angle record has no column \"angle3\""},
        {[&] { record.numbers("edge"); }, "Column \"edge\" does not hold numbers"},
        {[&] { record.points("angle1"); }, "Column \"angle1\" does not hold points"},
    };
    for (const auto& [call, text] : failures) {
        try {
            call();
            ADD_FAILURE() << "expected: " << text;
        } catch (const EngineError& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    }
}

// ---- ROI images ----

// Outlines are stored as steps between whole-number points; every kind of step, including
// those just outside two bytes and coordinates at the ends of the 32-bit range, comes back.
TEST(StoredPoints, WholePointsComeBackExactly)
{
    constexpr int lo = std::numeric_limits<int>::min();
    constexpr int hi = std::numeric_limits<int>::max();
    // In the last case the step from lo to hi is 4294967295, which does not fit a 32-bit int, so
    // steps cannot simply be subtracted as int.
    const std::vector<std::vector<cv::Point>> cases = {
        {},
        {{0, 0}},
        {{-5, 7}, {-4, 7}, {-4, 8}, {-5, 9}},
        {{0, 0}, {127, -127}, {0, 0}},       // largest steps of two bytes
        {{0, 0}, {128, 0}, {0, -128}, {0, 0}}, // just beyond: whole points
        {{lo, hi}, {hi, lo}, {0, 0}, {hi, hi}},
    };
    for (const auto& points : cases) {
        const StoredPoints stored = StoredPoints::whole(points);
        // Every 32-bit integer is exact in a double, so the comparison needs no tolerance.
        std::vector<cv::Point2d> expected(points.begin(), points.end());
        EXPECT_EQ(stored.points(), expected);
        EXPECT_EQ(stored.size(), points.size());
    }
}

TEST(StoredPoints, OutlineTakesTwoBytesAPointAndCurvesSinglePrecision)
{
    // A closed outline of unit steps, as the edge finder gives it.
    std::vector<cv::Point> outline;
    // The points run (1500, 900), (1500, 901), (1501, 900), so the steps alternate between (0, 1)
    // and (1, -1) and fit two bytes. A thousand points take 9 + 2 * 999 = 2007 bytes.
    for (int i = 0; i < 1000; ++i)
        outline.emplace_back(1500 + i / 2, 900 + (i % 2));
    // The first point far from the origin is written whole (a marker byte and two 32-bit
    // coordinates), every later one as a two-byte step.
    EXPECT_EQ(StoredPoints::whole(outline).storedBytes(), 9 + 2 * (outline.size() - 1));

    // Between 2048 and 4096 neighbouring floats lie about 0.00024 apart, so rounding
    // 3999.123456789 stays well inside the 1e-3 tolerance. The exact form must return the doubles
    // unchanged.
    const std::vector<cv::Point2d> curve = {{3999.123456789, 0.5}, {-2.25, 2047.987654321}};
    const std::vector<cv::Point2d> back = StoredPoints::singlePrecision(curve).points();
    ASSERT_EQ(back.size(), curve.size());
    for (std::size_t i = 0; i < curve.size(); ++i) {
        EXPECT_NEAR(back[i].x, curve[i].x, 1e-3);
        EXPECT_NEAR(back[i].y, curve[i].y, 1e-3);
    }
    EXPECT_EQ(StoredPoints::exact(curve).points(), curve);
}

TEST(RoiImages, OnlyTheCurrentFrameIsKeptByDefault)
{
    contExperiment record = videoRecord(100, 0.04);
    cv::Mat handedOut;
    for (int frame = 0; frame < 100; ++frame) {
        // The grey value equals the frame number, so a single pixel tells which frame an image
        // came from.
        record.setRoiImage(frame, cv::Mat(20, 30, CV_8UC1, cv::Scalar(frame)));
        if (frame == 10)
            handedOut = record.roiImage(10); // what a worker started on frame 10 holds
    }
    EXPECT_EQ(record.roiImages().held(), 1u);
    EXPECT_TRUE(record.roiImage(98).empty());
    ASSERT_FALSE(record.roiImage(99).empty());
    EXPECT_EQ(record.roiImage(99).at<unsigned char>(0, 0), 99);
    // The worker's copy outlives the store's.
    ASSERT_FALSE(handedOut.empty());
    // Would fail if the store wrote later frames into the buffer it had handed out.
    EXPECT_EQ(handedOut.at<unsigned char>(5, 5), 10);
}

struct RetentionCase {
    // The number of recent images to keep; 0 sets no limit.
    std::size_t keep;
    std::size_t held;
};

class RoiImageRetention : public ::testing::TestWithParam<RetentionCase> {};

TEST_P(RoiImageRetention, KeepsTheMostRecentFrames)
{
    const RetentionCase c = GetParam();
    contExperiment record = videoRecord(10, 0.04);
    record.setRoiImageRetention(c.keep);
    record.createDataDict(); // the setting survives a rebuild
    // Six stores touch five distinct frames. Keeping one leaves frame 3, keeping two leaves 3 and
    // 4, and no limit leaves all five, because storing frame 3 again replaces its image and adds
    // no second one.
    for (int frame : {0, 1, 2, 3, 4, 3}) // storing frame 3 again makes it the newest
        record.setRoiImage(frame, cv::Mat(4, 4, CV_8UC1, cv::Scalar(frame)));
    EXPECT_EQ(record.roiImages().held(), c.held);
    EXPECT_TRUE(record.roiImages().has(3));
    EXPECT_EQ(record.roiImages().has(4), c.held >= 2);
    EXPECT_EQ(record.roiImages().has(0), c.keep == 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, RoiImageRetention,
                         ::testing::Values(RetentionCase{1, 1}, RetentionCase{2, 2}, RetentionCase{0, 5}));

// ---- The pendant-drop record ----

TEST(PendExperiment, CalibrationInMetresPerPixel)
{
    pendExperiment record;
    // The calibration is given in millimetres per pixel and stored divided by 1000. createData
    // takes the same unit as its second argument and must arrive at the identical value.
    record.setCal(0.0998);
    EXPECT_DOUBLE_EQ(record.m_per_pixel, 0.0000998);
    pendExperiment created;
    created.createData(1, 0.0998);
    EXPECT_EQ(created.m_per_pixel, record.m_per_pixel);
    EXPECT_EQ(created.framecount, 1);
    EXPECT_TRUE(isWhole(created.column("framenum")[0], 0));
}

TEST(PendExperiment, StoresResultsAndIgnoresEmptyOnes)
{
    pendExperiment record;
    record.createData(3, 0.01);
    ASSERT_EQ(record.alldata().size(), pendExperiment::dataname.size());

    record.holdFrame(2);
    record.setMeasurement(std::optional<PendantRunResult>{});
    for (const std::string& name : pendExperiment::dataname)
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(record.column(name)[i].has_value(), name == "framenum") << name;
    EXPECT_FALSE(record.resultAt(1).has_value());

    const PendantRunResult result{1, 39.1, 0.4, 118.8, 0.25, 9.7};
    record.setMeasurement(std::optional<PendantRunResult>{result});
    EXPECT_TRUE(isReal(record.column("surface tension")[1], 39.1));
    EXPECT_TRUE(isReal(record.column("best b")[1], 0.25));
    EXPECT_TRUE(isReal(record.column("drop volume")[1], 9.7));
    EXPECT_TRUE(isWhole(record.column("framenum")[1], 1));
    const std::optional<PendantRunResult> stored = record.resultAt(1);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->best_rad, 118.8);
    EXPECT_EQ(stored->rmse, 0.4);
    EXPECT_FALSE(record.resultAt(0).has_value());
    EXPECT_FALSE(record.resultAt(7).has_value());

    record.createDataDict();
    EXPECT_FALSE(record.resultAt(1).has_value());
    EXPECT_TRUE(isWhole(record.column("framenum")[2], 2));

    EXPECT_THROW(record.column("surface_tension"), EngineError);
}

} // namespace
} // namespace nembra
