// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Frames of drawn drops for the window's video tests: sessile drops whose angle changes
// from frame to frame, so that every frame has results of its own.

#include "SyntheticDrop.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <vector>

// Sessile drops of first + step x i degrees on one substrate, 640 x 480, 240 px wide; the
// `blank` frames show no drop. `roi` becomes a box that holds every drop, its bottom edge
// on the substrate.
inline std::vector<cv::Mat> sessileFrames(int count, double first, double step, const std::vector<int>& blank,
                                          nembra::synth::Roi& roi)
{
    nembra::synth::RenderStyle style;
    style.width = 640;
    style.height = 480;
    nembra::synth::SessileDrop drop;
    drop.baseWidthPx = 240.0;
    std::vector<cv::Mat> frames;
    double tallest = 0.0;
    for (int i = 0; i < count; ++i) {
        drop.contactAngleDeg = first + step * i;
        nembra::synth::SessileTruth truth;
        cv::Mat grey = nembra::synth::renderSessile(drop, style, &truth);
        // The tallest drop's ROI holds all the others (same base and substrate).
        if (truth.heightPx > tallest) {
            tallest = truth.heightPx;
            roi = truth.roi;
        }
        if (std::count(blank.begin(), blank.end(), i))
            grey.setTo(style.background);
        frames.push_back(grey);
    }
    return frames;
}
