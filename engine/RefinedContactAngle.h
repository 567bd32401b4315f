// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EdgeAnalyser.h"
#include "SubstrateLine.h"

#include <opencv2/core.hpp>

#include <utility>
#include <vector>

namespace nembra {

// The refined contact-angle measurement of a sessile drop in a prepared image (blurred,
// inverted: the drop and the substrate bright on a dark background, or the other way round).
// The image may reach below the ROI: its first roiRows rows are the ROI, the rest lets the
// substrate line be found below the ROI's bottom edge.
//
// 1. The substrate line is found near the ROI's bottom edge (findSubstrateLine), first over
//    all columns, then again beside the drop once the drop is known. Where the picture shows
//    no such line, the ROI's bottom edge stands in for it.
// 2. The drop is the outline that spans the line: of the Canny contours, cut a few rows above
//    the line (where blur mixes the drop's foot with the substrate's edge, the bumps of a
//    rough substrate and the reflection below the line), the piece that comes down to the cut
//    on both sides, the widest such. Specks, the light spot inside a drop and bumps do not
//    span it. When the edge thresholds find no such outline, thresholds taken from the
//    picture are tried (autoThresholds).
// 3. Its outer pixels are placed to a fraction of a pixel (subpixelEdges) and seen in the
//    line's own frame (along the line, height above it), so that angles are relative to it.
// 4. Each side is first fitted on its own about the drop's apex: below a cap estimate of 35
//    degrees as a conic, from 35 degrees as a quartic of radius over polar angle on the lower
//    60 % of the side. When the two sides' angles differ by more than three standard
//    deviations of their difference, the drop is not axisymmetric and each side keeps its own
//    angle. Otherwise the outline is fitted as one Young-Laplace profile standing on the line
//    (from 35 degrees), or each side as a quartic of height over position (below). The
//    contact is where the fitted curve meets the line and the angle that of its tangent there.
// 5. Each angle's standard uncertainty combines the fit's covariance (the residuals' variance,
//    times their integrated autocorrelation along the outline, since neighbouring edge points
//    share their errors) with the line's height and tilt uncertainties.
// 6. The volume is the profile turned about the drop's axis (discs of the width between the
//    two sides at each height, the fitted feet below the cut), the base the distance between
//    the contacts along the line.
struct RefinedSideFit {
    double angle = 0.0;       // degrees inside the drop, from the line to the tangent
    double uncertainty = 0.0; // standard uncertainty of the angle, degrees
    double rmse = 0.0;        // RMS residual of the fit, pixels
    cv::Point2d contact;      // on the line, image coordinates
    std::vector<cv::Point2d> curve; // the fitted curve at the fitted points, then the contact
    double footGap = 0.0;     // height of the side's lowest fitted point above the line, pixels
};

struct RefinedContactMeasurement {
    EdgePoints edge;      // the drop's outline pixels, image coordinates
    SubstrateLine line;
    bool lineFound = false; // false: the ROI's bottom edge served as the line
    RefinedSideFit left;
    RefinedSideFit right;
    int fitType = 1;        // 1: height over position, 2: radius over polar angle
    bool axisymmetric = true; // false: the sides' angles differ, each from its own conic
    double footCut = 0.0;   // pixels above the line below which edge points take no part
    double baseWidthPx = 0.0;
    double volumePx3 = 0.0;
};

// Rows below an ROI of the given width that measureRefinedContact reads: the line may lie 10
// rows below the ROI's bottom edge at its middle and, tilted by 3 degrees, further at its
// ends; the substrate's edge there is read a few rows either side of the line.
int refinedRowsBelow(double roiWidth);

// Throws EngineError: "No Drop on the Substrate Line" when no outline spans the line, with
// either threshold pair; "Can't Fit Left" / "Can't Fit Right" when a side has too few points
// or its curve does not meet the line near its foot; "Error in Polynomial Fit" when a
// height-over-position quartic has no real root there. Pure; safe to call from several threads.
RefinedContactMeasurement measureRefinedContact(const cv::Mat& image, int roiRows, int threshold1, int threshold2);

// Canny thresholds from the picture: the image is split into its dark and light part at the
// Otsu level, and the higher threshold is half the median gradient (the Sobel L1 magnitude
// that Canny thresholds) along the border between the two parts, the lower one half of that;
// so that an outline of low contrast or a blurred one is found as a sharp one of full contrast
// is with the default pair.
std::pair<int, int> autoThresholds(const cv::Mat& image);

} // namespace nembra
