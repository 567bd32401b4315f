// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameAnalysis.h"

#include "EngineError.h"
#include "ExperimentClass.h"
#include "GreyConversion.h"
#include "RefinedContactAngle.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace nembra {

namespace {

// OpenCV messages span several lines; a table cell holds one.
std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Without rotation the measurement sees only the ROI (and the rows asked for below it) and,
// through the 3 x 3 blur, the pixels next to it. This is the part of the frame to convert to grey, with the ROI
// moved into it; preparing that part gives the same ROI image as preparing the whole
// frame, at a fraction of the cost. Nothing when the whole frame is needed.
std::optional<cv::Rect> neededPart(cv::Size frame, const RoiRect& roi, double rotation, int rowsBelow)
{
    if (rotation != 0.0 || !(roi.x >= 0.0 && roi.y >= 0.0))
        return std::nullopt;
    const double right = roi.x + roi.width;
    const double bottom = roi.y + roi.height;
    if (!std::isfinite(right) || !std::isfinite(bottom) || right > frame.width || bottom > frame.height)
        return std::nullopt;
    const int left = static_cast<int>(roi.x), top = static_cast<int>(roi.y);
    const int cutRight = static_cast<int>(right), cutBottom = static_cast<int>(bottom);
    if (cutRight <= left || cutBottom <= top)
        return std::nullopt;
    const cv::Rect part(cv::Point(left - 1, top - 1), cv::Point(cutRight + 1, cutBottom + rowsBelow + 1));
    return part & cv::Rect(0, 0, frame.width, frame.height);
}

} // namespace

RoiRect defaultRoi(int width, int height)
{
    return RoiRect{width / 4.0, height / 4.0, width / 2.0, height / 2.0};
}

FramePart measuredPart(const FrameSettings& settings)
{
    return [settings](cv::Size size, int type) -> std::optional<cv::Rect> {
        // A 16-bit frame is reduced to 8 bits or not by all of its pixels.
        if (CV_MAT_DEPTH(type) != CV_8U)
            return std::nullopt;
        const RoiRect roi = settings.roi ? *settings.roi : defaultRoi(size.width, size.height);
        return neededPart(size, roi, settings.rotation, prepareOptions(settings, roi).rowsBelow);
    };
}

PendantRunInputs pendantInputs(const cv::Mat& roiImage, int frame, const FrameSettings& settings)
{
    PendantRunInputs inputs;
    inputs.roi_image = roiImage;
    inputs.threshold1 = settings.threshold1;
    inputs.threshold2 = settings.threshold2;
    inputs.drop_density = settings.dropDensity;
    inputs.air_density = settings.airDensity;
    inputs.mm_per_pixel = settings.mmPerPixel.value_or(0.0);
    inputs.framenum = frame;
    inputs.method = settings.method;
    return inputs;
}

namespace {

// Runs a measurement step, turning its failures into the result's error text.
template <typename Step>
void reportingFailures(FrameResult& out, Step step)
{
    try {
        step();
    } catch (const EngineError& e) {
        out.error = e.what();
    } catch (const cv::Exception& e) {
        out.error = oneLine(e.err.empty() ? e.what() : e.err);
    } catch (const std::exception& e) {
        out.error = oneLine(e.what());
    }
}

FrameResult frameResult(int frame, const RecordNumber& time)
{
    FrameResult out;
    out.frame = frame;
    out.time = time;
    return out;
}

} // namespace

PrepareOptions prepareOptions(const FrameSettings& settings, const RoiRect& roi)
{
    PrepareOptions prepare;
    prepare.roi = roi;
    prepare.rotation = settings.rotation;
    prepare.binaryThreshold = settings.binaryThreshold;
    if (settings.type == AnalysisType::Contact && settings.method == MeasurementMethod::Refined)
        prepare.rowsBelow = refinedRowsBelow(roi.width);
    return prepare;
}

FrameResult measurePreparedFrame(const PreparedFrame& prepared, const RoiRect& roi, int frame, const RecordNumber& time,
                                 const FrameSettings& settings)
{
    FrameResult out = frameResult(frame, time);
    reportingFailures(out, [&] {
        if (settings.type == AnalysisType::Contact) {
            const AnalyserContact analyser(settings.threshold1, settings.threshold2);
            ContactOptions options;
            options.method = settings.method;
            options.roiRows = prepared.roiImage.rows;
            options.mmPerPixel = settings.mmPerPixel;
            const cv::Mat& image = prepared.extendedRoiImage.empty() ? prepared.roiImage : prepared.extendedRoiImage;
            out.contact = toFrameCoordinates(analyser.analyseFrame(image, frame, options), roiCutOrigin(roi));
        } else {
            out.pendant = pendAnaLoop(pendantInputs(prepared.roiImage, frame, settings));
            // No grid point reached the grid's minimum: the application then has nothing
            // to show and reports this text.
            if (!out.pendant)
                out.error = "Fit error: Cannot fit to data";
        }
    });
    return out;
}

FrameResult analyseDecodedFrame(const cv::Mat& decoded, int frame, const RecordNumber& time,
                                const FrameSettings& options)
{
    FrameResult failed = frameResult(frame, time);
    std::optional<FrameResult> measured;
    reportingFailures(failed, [&] {
        const RoiRect roi = options.roi ? *options.roi : defaultRoi(decoded.cols, decoded.rows);
        PrepareOptions prepare = prepareOptions(options, roi);
        // Decided on the whole frame, as the application decides when it loads one.
        const cv::Mat whole = reducedIfEightBit(decoded);
        cv::Mat source = whole;
        if (const auto part = neededPart(whole.size(), roi, options.rotation, prepare.rowsBelow)) {
            source = whole(*part);
            prepare.roi.x -= part->x;
            prepare.roi.y -= part->y;
        }
        const PreparedFrame prepared = prepareFrame(toGrey(source), prepare);
        measured = measurePreparedFrame(prepared, roi, frame, time, options);
    });
    return measured ? std::move(*measured) : failed;
}

} // namespace nembra
