// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameAnalysis.h"

#include "EngineError.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace nembra::cli {

namespace {

// OpenCV messages span several lines; a table cell holds one.
std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    // A message ending in a line break now ends in spaces, which would show in the cell.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// ROI results to frame pixels. The ROI image starts at the whole pixel the cut starts
// from (getROI truncates the origin), so that is the offset to add.
void toFrameCoordinates(ContactAngleResult& result, const RoiRect& roi)
{
    // With roi.x = 160.75 the offset is 160, not 160.75; adding the fraction would shift every
    // point against the picture.
    const cv::Point2d origin(std::trunc(roi.x), std::trunc(roi.y));
    for (auto& point : result.baseintercepts)
        point += origin;
    for (auto& point : result.leftLine)
        point += origin;
    for (auto& point : result.rightLine)
        point += origin;
    for (auto& point : result.leftFit)
        point += origin;
    for (auto& point : result.rightFit)
        point += origin;
    // Edge points have whole coordinates. The origin is already truncated, so the conversion loses
    // nothing.
    for (auto& point : result.edge)
        point += cv::Point(static_cast<int>(origin.x), static_cast<int>(origin.y));
    // The contact points are plain x positions, so they take the horizontal offset alone.
    result.leftContactPoint += origin.x;
    result.rightContactPoint += origin.x;
}

} // namespace

RoiRect defaultRoi(int width, int height)
{
    // Dividing by 4.0 keeps fractions: a 640 x 480 frame gives 160, 120, 320, 240, while a width
    // of 642 starts at 160.5.
    return RoiRect{width / 4.0, height / 4.0, width / 2.0, height / 2.0};
}

FrameResult analyseDecodedFrame(const cv::Mat& decoded, int frame, double interval, const AnalyseOptions& options)
{
    FrameResult out;
    out.frame = frame;
    out.wholeTime = interval == 0.0;
    out.time = frame * interval;
    try {
        cv::Mat grey;
        // A single-channel frame is not copied: grey then shares its pixels with decoded.
        if (decoded.channels() == 1)
            grey = decoded;
        else
            cv::cvtColor(decoded, grey, decoded.channels() == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
        PrepareOptions prepare;
        // Without a chosen ROI it follows this frame's own size, so inputs of different sizes get
        // different rectangles. The same rectangle must later go to toFrameCoordinates(), or the
        // results would be moved by the wrong offset.
        prepare.roi = options.roi ? *options.roi : defaultRoi(grey.cols, grey.rows);
        prepare.rotation = options.rotation;
        prepare.binaryThreshold = options.binaryThreshold;
        const PreparedFrame prepared = prepareFrame(grey, prepare);

        if (options.type == AnalysisType::Contact) {
            const AnalyserContact analyser(options.threshold1, options.threshold2);
            // Kept in a local until it has been shifted, so that an exception on the way leaves
            // out.contact unset and the error alone describes the frame.
            ContactAngleResult result = analyser.analyseFrame(prepared.roiImage, frame);
            toFrameCoordinates(result, prepare.roi);
            out.contact = std::move(result);
        } else {
            // Every type other than Contact takes this path. Its results are stored as the engine
            // returns them, without a move to frame coordinates.
            PendantRunInputs inputs;
            inputs.roi_image = prepared.roiImage;
            inputs.threshold1 = options.threshold1;
            inputs.threshold2 = options.threshold2;
            inputs.drop_density = options.dropDensity;
            inputs.air_density = options.airDensity;
            inputs.mm_per_pixel = options.mmPerPixel;
            inputs.framenum = frame;
            out.pendant = pendAnaLoop(inputs);
            // No grid point reached the grid's minimum: the application then has nothing
            // to show and reports this text.
            if (!out.pendant)
                out.error = "Fit error: Cannot fit to data";
        }
    } catch (const EngineError& e) {
        out.error = e.what();
    } catch (const cv::Exception& e) {
        // Must stand before the std::exception handler, which would also catch it. The err member
        // is the bare message, whereas what() wraps it in source position details, so it serves as
        // the fallback.
        out.error = oneLine(e.err.empty() ? e.what() : e.err);
    } catch (const std::exception& e) {
        out.error = oneLine(e.what());
    }
    return out;
}

} // namespace nembra::cli
