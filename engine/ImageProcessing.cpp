// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageProcessing.h"

#include "EngineError.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace nembra {
namespace {

// Truncates toward zero and clamps to [0, limit]; done in doubles so that huge values
// cannot overflow the integer conversion.
int truncClamped(double v, int limit)
{
    return static_cast<int>(std::clamp(std::trunc(v), 0.0, static_cast<double>(limit)));
}

// The pixel rectangle of an ROI inside an image of the given size (possibly empty).
cv::Rect roiPixels(const RoiRect& roi, cv::Size size)
{
    if (!std::isfinite(roi.x) || !std::isfinite(roi.y) || !std::isfinite(roi.width) || !std::isfinite(roi.height))
        throw EngineError("The ROI rectangle is not finite");
    const int top = truncClamped(roi.y, size.height);
    const int bottom = truncClamped(roi.y + roi.height, size.height);
    const int left = truncClamped(roi.x, size.width);
    const int right = truncClamped(roi.x + roi.width, size.width);
    if (bottom <= top || right <= left)
        return {};
    return {left, top, right - left, bottom - top};
}

} // namespace

cv::Mat getROI(const cv::Mat& image, const RoiRect& roi)
{
    const cv::Rect r = roiPixels(roi, image.size());
    if (r.empty())
        return cv::Mat(0, 0, image.type());
    return image(r).clone();
}

cv::Point2d roiCutOrigin(const RoiRect& roi)
{
    return {std::max(0.0, std::trunc(roi.x)), std::max(0.0, std::trunc(roi.y))};
}

double greyLevelScale(int depth)
{
    return depth == CV_16U ? 257.0 : 1.0;
}

void checkRoiGrey(const cv::Mat& image)
{
    if (image.empty() || (image.type() != CV_8UC1 && image.type() != CV_16UC1))
        throw EngineError("The ROI image is not 8-bit or 16-bit grey");
}

cv::Mat rotateByCentre(const cv::Mat& image, double angle)
{
    const cv::Point2d centre(image.cols / 2.0, image.rows / 2.0);
    return rotateByPoint(image, angle, centre);
}

cv::Mat rotateByPoint(const cv::Mat& image, double angle, cv::Point2d centre)
{
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(centre), angle, 1.0);
    cv::Mat out;
    const double white = 255.0 * greyLevelScale(image.depth());
    cv::warpAffine(image, out, m, image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(white));
    return out;
}

PreparedFrame prepareFrame(const cv::Mat& grey, const PrepareOptions& options)
{
    if (grey.empty())
        throw EngineError("There is no frame to prepare");
    if (grey.depth() != CV_8U && grey.depth() != CV_16U)
        throw EngineError("The frame is not an 8-bit or 16-bit image");

    if (!std::isfinite(options.rotation))
        throw EngineError("The rotation angle is not a finite number");

    PreparedFrame out;
    // The caller's frame is copied at most once: the warp and the threshold each write a
    // new image, and the threshold works in place on a frame that is already a copy.
    cv::Mat frame = grey;
    if (options.rotation != 0.0)
        frame = rotateByCentre(frame, options.rotation);
    if (options.binaryThreshold) {
        cv::Mat binary = frame.data == grey.data ? cv::Mat() : frame;
        const double scale = greyLevelScale(grey.depth());
        cv::threshold(frame, binary, *options.binaryThreshold * scale, 255.0 * scale, cv::THRESH_BINARY);
        frame = binary;
    }
    out.shown = frame.data == grey.data ? grey.clone() : frame;

    const cv::Rect r = roiPixels(options.roi, out.shown.size());
    if (r.empty()) {
        out.roiImage = cv::Mat(0, 0, out.shown.type());
        return out;
    }
    const int below = std::clamp(options.rowsBelow, 0, out.shown.rows - (r.y + r.height));
    const cv::Rect cut(r.x, r.y, r.width, r.height + below);
    // Only the cut and a one-pixel margin are blurred; at the frame's own edges the margin is
    // missing and the blur reflects there, exactly as on the whole frame. The region is copied
    // first: OpenCV blurs a non-contiguous sub-image by another route whose results can differ
    // from the whole-frame result by one grey level.
    const cv::Rect margin =
        cv::Rect(cut.x - 1, cut.y - 1, cut.width + 2, cut.height + 2) & cv::Rect(0, 0, out.shown.cols, out.shown.rows);
    cv::Mat blurred;
    cv::GaussianBlur(out.shown(margin).clone(), blurred, cv::Size(3, 3), 0);
    cv::Mat inverted;
    cv::bitwise_not(blurred(cut - margin.tl()), inverted);
    if (options.rowsBelow > 0) {
        out.extendedRoiImage = inverted;
        out.roiImage = inverted.rowRange(0, r.height);
    } else {
        out.roiImage = inverted;
    }
    return out;
}

} // namespace nembra
