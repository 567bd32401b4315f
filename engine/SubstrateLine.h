// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace nembra {

// The substrate line of a sessile drop as the picture shows it: y = rowAt(x) in the image's
// pixel coordinates (a pixel's centre at its integer coordinates, y downwards), with the
// uncertainty of its height and slope.
struct SubstrateLine {
    double referenceX = 0.0; // the column the height is given at: the middle of the samples
    double height = 0.0;     // row of the line at referenceX
    double slope = 0.0;      // rows per column
    double heightSigma = 0.0;
    double slopeSigma = 0.0;
    // Spread of the substrate's edge across the line (quarter to three-quarter level), pixels:
    // how far blur carries the substrate into the rows above it.
    double edgeSpread = 1.0;
    int samples = 0; // columns the line was fitted to

    double rowAt(double x) const { return height + slope * (x - referenceX); }
    // The line's angle on screen in degrees, counter-clockwise positive (the sense of the
    // baseline rotation, so that turning the picture by minus this angle levels it).
    double tiltDegrees() const;
};

// Where to look for the line: near an expected row (the ROI's bottom edge), up to `reach`
// rows above or below it somewhere in the middle half of the image (where the drop stands),
// with a tilt of up to maxTiltDegrees,
// leaving out the columns the drop stands on when they are known.
struct LineSearch {
    double expectedRow = 0.0;
    double reach = 10.0;
    double maxTiltDegrees = 3.0;
    std::optional<double> excludeFrom; // columns excludeFrom to excludeTo take no part
    std::optional<double> excludeTo;
};

// Finds the substrate's edge beside the drop: in every column, the strongest vertical step
// of the grey level within the search rows, placed to a fraction of a pixel where its profile
// crosses its middle level (as the drop's edge is placed); then the straight line most of
// these steps lie on (a robust search over pairs of columns, then least squares on the steps
// within a pixel or three deviations of it). A drop's own outline, a needle's tip, bumps and
// the reflection below the line are steps off that line and take no part. The uncertainties
// come from the scatter of the steps about the line (residualVariance), and the height's is at
// least half the placement accuracy. Nothing when fewer than 8 columns agree on a line.
// The image is 8-bit or 16-bit grey, read at its full depth, with the steps' thresholds in
// 8-bit levels at both depths; throws EngineError for any other. Pure; safe to call from
// several threads.
std::optional<SubstrateLine> findSubstrateLine(const cv::Mat& image, const LineSearch& search);
// One column's strongest vertical step, placed to a fraction of a pixel.
struct SubstrateStep {
    double x = 0.0;
    double y = 0.0;
    double contrast = 0.0;
    double spread = 0.0;
    int sign = 0; // +1: brighter below the step
};
// A column's strongest step as the line search keeps it: its row and difference (rows below
// less rows above, in 8-bit levels at either depth: a 16-bit image's levels / 257), a rough row
// within it, and the step placed to a fraction of a pixel once a line's fit has needed it
// (nothing when it proved too weak).
struct SubstrateColumn {
    int x = 0;
    int row = -1;
    double difference = 0.0;
    double roughY = 0.0;
    bool placed = false;
    std::optional<SubstrateStep> step;
};

// Such lines one after the other, best first: each from the steps that the ones before leave
// off them (the edge of a band of the substrate's face, a reflection's end, the substrate's
// own lower edge give lines of their own). The steps are read once; next() finds the next line.
class SubstrateLineCandidates {
public:
    // Reads the steps; the image must outlive the candidates.
    SubstrateLineCandidates(const cv::Mat& image, const LineSearch& search);
    std::optional<SubstrateLine> next();
    // The line fitted again to the steps within a few rows of a line found before, from the
    // columns the search allows (beside the drop, once it is known). A column's step placed
    // for the candidates is not placed again. Nothing when too few are left.
    std::optional<SubstrateLine> refine(const SubstrateLine& line, const LineSearch& search);

private:
    const cv::Mat& image_;
    LineSearch search_;
    std::vector<SubstrateColumn> columns_;   // one per image column
    std::vector<SubstrateColumn*> available_; // the columns next() may still take a line from
};

} // namespace nembra
