// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

#include <optional>

namespace nembra {

// Image preparation: ROI cutting, rotation by the baseline angle and the per-frame
// preparation shared by the analysis view and the command line. Stateless, no input is
// modified; safe to call from any thread.

// The ROI rectangle `roidata` in frame pixels: origin x, origin y, size x, size y (reals).
struct RoiRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// The sub-image inside the ROI. Rows run from trunc(y) up to but not including
// trunc(y + height), columns from trunc(x) to trunc(x + width) (sums formed before
// truncation). A rectangle reaching past the image is cut at its edges; an empty, inverted
// or wholly outside rectangle gives an empty image. The result owns its pixels (a copy), so
// it stays valid when the source is released or reused. Throws EngineError for a rectangle
// with a non-finite value.
cv::Mat getROI(const cv::Mat& image, const RoiRect& roi);

// Frame position of the ROI image's pixel (0, 0): the ROI origin truncated as getROI cuts
// it, and never left of or above the frame. Adding it moves a result from ROI to frame
// coordinates, so a fractional origin (an odd frame size's centred half) does not shift
// results off the pixels that were measured.
cv::Point2d roiCutOrigin(const RoiRect& roi);

// Grey levels of 8-bit and 16-bit frames: a 16-bit level of 257 x v is the 8-bit level v, so
// a threshold given in 8-bit levels is scaled by this factor (1 or 257) for a frame's depth.
double greyLevelScale(int depth);

// Throws EngineError for an ROI image the measurement cannot read: empty, or not 8-bit or
// 16-bit grey.
void checkRoiGrey(const cv::Mat& image);

// The image turned by `angle` degrees (positive = counter-clockwise on screen) about its
// centre (columns / 2, rows / 2), same size, bilinear, uncovered corners white (255, or
// 65535 for a 16-bit image).
cv::Mat rotateByCentre(const cv::Mat& image, double angle);

// As rotateByCentre, about the given point (x, y) in pixels.
cv::Mat rotateByPoint(const cv::Mat& image, double angle, cv::Point2d centre);

// Settings of one frame preparation.
struct PrepareOptions {
    RoiRect roi;                            // contact-angle record's `roidata`
    double rotation = 0.0;                  // baseline rotation, degrees; 0 skips the warp
    std::optional<int> binaryThreshold;     // "Binary Thresholding": value of the slider (8-bit levels), or off
    // Rows of the prepared frame below the ROI that extendedRoiImage takes in as well, as far
    // as the frame reaches (the refined contact-angle measurement looks for the substrate line
    // there); 0 = none.
    int rowsBelow = 0;
};

struct PreparedFrame {
    cv::Mat shown;     // the frame to display: rotated and optionally binarised
    cv::Mat roiImage;  // what the measurements see: `shown` blurred (3 x 3), inverted, cut to the ROI
    // With rowsBelow: the same cut reaching that many rows further down, whose first rows are
    // roiImage (which then shares its pixels); empty otherwise.
    cv::Mat extendedRoiImage;
};

// The frame pipeline's image work for one frame, in order: rotate by the baseline angle
// (skipped when it is exactly 0), binary threshold (pixels above the value become white, the
// others 0), then for the ROI image a 3 x 3 Gaussian blur (sigma from the kernel size),
// inversion (white - value) and getROI. `grey` must be a non-empty 8-bit or 16-bit image
// (one channel in this program); a 16-bit frame stays 16-bit throughout, white is 65535 and
// the binary threshold is scaled by greyLevelScale. The input is not modified, and both
// results own their pixels. Throws EngineError for an empty frame, one of another depth or
// a non-finite rotation.
PreparedFrame prepareFrame(const cv::Mat& grey, const PrepareOptions& options);

} // namespace nembra
