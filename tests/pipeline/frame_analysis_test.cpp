// SPDX-License-Identifier: GPL-3.0-or-later
// The part of a frame the measurement reads (measuredPart), which the decoders may decode
// alone: a frame whose pixels outside the part are noise is measured exactly as the whole
// frame, for each analysis and method, with and without a ROI; with a rotation, and for a
// 16-bit frame, the whole frame is needed.
#include "AnalysisTable.h"
#include "FrameAnalysis.h"
#include "SyntheticDrop.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <string>

using namespace nembra;

namespace {

struct DropCase {
    std::string name;
    // Draws the frame (8-bit blue-green-red, as decoded) and gives the settings to measure it with.
    std::function<cv::Mat(FrameSettings&)> draw;
};

std::ostream& operator<<(std::ostream& out, const DropCase& c)
{
    return out << c.name;
}

RoiRect roiOf(const synth::Roi& roi)
{
    return {roi.x, roi.y, roi.width, roi.height};
}

cv::Mat colour(const cv::Mat& grey)
{
    cv::Mat bgr;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

synth::RenderStyle style()
{
    synth::RenderStyle s;
    s.width = 640;
    s.height = 480;
    s.noiseSigma = 2.0;
    return s;
}

cv::Mat sessile(FrameSettings& settings, MeasurementMethod method, bool withRoi, double reflectivity = 0.0)
{
    synth::SessileDrop drop;
    drop.contactAngleDeg = 75.0;
    drop.baseWidthPx = 200.0;
    drop.reflectivity = reflectivity;
    // Without a ROI, the centred half (rows 120 to 359) is measured: the substrate just below it.
    if (!withRoi)
        drop.substrateY = 364.0;
    synth::SessileTruth truth;
    const cv::Mat frame = colour(synth::renderSessile(drop, style(), &truth));
    settings.type = AnalysisType::Contact;
    settings.method = method;
    if (withRoi)
        settings.roi = roiOf(truth.roi);
    return frame;
}

cv::Mat pendant(FrameSettings& settings, MeasurementMethod method)
{
    synth::PendantDrop drop;
    drop.apexRadiusPx = 60.0;
    synth::PendantTruth truth;
    const cv::Mat frame = colour(synth::renderPendant(drop, style(), &truth));
    settings.type = AnalysisType::Pendant;
    settings.method = method;
    settings.roi = roiOf(truth.roi);
    settings.mmPerPixel = 0.01;
    return frame;
}

const DropCase kDrops[] = {
    {"ContactStandard", [](FrameSettings& s) { return sessile(s, MeasurementMethod::Standard, true); }},
    {"ContactStandardDefaultRoi", [](FrameSettings& s) { return sessile(s, MeasurementMethod::Standard, false); }},
    {"ContactRefinedGlossy", [](FrameSettings& s) { return sessile(s, MeasurementMethod::Refined, true, 0.4); }},
    {"PendantStandard", [](FrameSettings& s) { return pendant(s, MeasurementMethod::Standard); }},
    {"PendantRefined", [](FrameSettings& s) { return pendant(s, MeasurementMethod::Refined); }},
};

class MeasuredPart : public ::testing::TestWithParam<DropCase> {};

TEST_P(MeasuredPart, IsAllTheMeasurementReads)
{
    FrameSettings settings;
    const cv::Mat frame = GetParam().draw(settings);
    const std::optional<cv::Rect> part = measuredPart(settings)(frame.size(), frame.type());
    ASSERT_TRUE(part);
    ASSERT_FALSE(part->empty());
    EXPECT_LT(part->area(), frame.size().area()) << "the part is the whole frame: nothing to leave out";

    cv::Mat spoiled(frame.size(), frame.type());
    cv::randu(spoiled, 0, 256);
    frame(*part).copyTo(spoiled(*part));
    const FrameResult whole = analyseDecodedFrame(frame, 0, std::int64_t{0}, settings);
    const FrameResult partial = analyseDecodedFrame(spoiled, 0, std::int64_t{0}, settings);
    ASSERT_FALSE(whole.error) << *whole.error;
    ASSERT_FALSE(partial.error) << *partial.error;
    EXPECT_EQ(tableNumbers(settings.type, partial), tableNumbers(settings.type, whole));
}

INSTANTIATE_TEST_SUITE_P(Drops, MeasuredPart, ::testing::ValuesIn(kDrops),
                         [](const auto& info) { return info.param.name; });

TEST(MeasuredPart, IsTheWholeFrameWithARotationOrSixteenBits)
{
    FrameSettings settings;
    const cv::Mat frame = sessile(settings, MeasurementMethod::Standard, true);
    EXPECT_TRUE(measuredPart(settings)(frame.size(), CV_8UC3));
    EXPECT_TRUE(measuredPart(settings)(frame.size(), CV_8UC1));
    EXPECT_FALSE(measuredPart(settings)(frame.size(), CV_16UC3));
    EXPECT_FALSE(measuredPart(settings)(frame.size(), CV_16UC1));
    settings.rotation = 2.0;
    EXPECT_FALSE(measuredPart(settings)(frame.size(), CV_8UC3));
}

} // namespace
