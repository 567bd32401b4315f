// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

#include <utility>
#include <vector>

namespace nembra {

// Edge extraction: turns a prepared ROI image (8-bit grey) into the pixels outlining the drop
// and splits them about a vertical line. Stateless; safe to call from several threads.

// Edge points: integer (x = column, y = row) pixels of the image; a pixel may repeat when
// selected contours share it.
using EdgePoints = std::vector<cv::Point>;
using Contours = std::vector<std::vector<cv::Point>>;
// One side of the outline: 32-bit real coordinates relative to a new origin, sorted by x
// then y, without duplicates.
using SidePoints = std::vector<cv::Point2f>;

// cv::Canny with aperture 3 and the L1 gradient: 255 on edge pixels, 0 elsewhere. The order
// of the thresholds does not matter. A 16-bit image is measured at its full depth, the
// thresholds (8-bit levels) scaled to its levels. Throws EngineError for an empty image or
// one that is not 8-bit or 16-bit grey.
cv::Mat cannyEdges(const cv::Mat& image, int threshold1, int threshold2);

// Every contour of the edge image (all nesting levels, every boundary pixel), longest first;
// equal lengths keep OpenCV's order. Throws EngineError("No Edge Detected") when there is none.
Contours getContours(const cv::Mat& edgeImage);

// The points of the contours reaching highest, furthest left and furthest right (on a tie the
// last of them in the given order), each selected contour once, concatenated in the order of
// the list. Throws EngineError when nothing can be selected (all contours beyond row or
// column 10000, or no contours).
EdgePoints getExternalContours(const Contours& contours);

// Splits edge points about x = middleX, with (middleX, topY) as the new origin: points left
// of it go to the first array, points right of it to the second, points exactly on it to
// neither. Each side is sorted by x, then y, and holds each point once.
std::pair<SidePoints, SidePoints> getLeftAndRightEdges(const EdgePoints& points, double middleX, double topY);
// The same for sub-pixel edge points.
std::pair<SidePoints, SidePoints> getLeftAndRightSubpixelEdges(const std::vector<cv::Point2d>& points, double middleX,
                                                               double topY);

// cannyEdges, getContours and getExternalContours in one: the drop's edge points. The image
// is not modified.
EdgePoints getEdges(const cv::Mat& image, int threshold1, int threshold2);

} // namespace nembra
