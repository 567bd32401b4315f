// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A long 320 x 240 video of a sessile drop spreading and drawing back, for tests and
// benchmarks of long runs: drawn drops of one base width from 100 down to 40 degrees,
// played over and over by the file's index (LoopedVideo.h), four times down and up over
// the video.

#include "../../support/LoopedVideo.h"
#include "SyntheticDrop.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace spreading_drop {

struct Video {
    // The ROI that holds every drop, its bottom edge on the substrate line.
    nembra::synth::Roi roi;
    // The truth of each drawn drop, and which one a frame shows.
    std::vector<nembra::synth::SessileTruth> truths;
    std::size_t pictureOf(std::int64_t frame) const
    {
        const double phase = std::fmod(4.0 * static_cast<double>(frame) / static_cast<double>(frames), 1.0);
        const double spread = 1.0 - std::abs(2.0 * phase - 1.0);
        return static_cast<std::size_t>(std::lround(spread * static_cast<double>(truths.size() - 1)));
    }
    std::int64_t frames = 0;
    bool written = false;
};

// Writes `frames` frames of `pictures` drawn drops at 10,000 frames a second.
inline Video write(const std::string& path, std::int64_t frames, int pictures = 48)
{
    nembra::synth::RenderStyle style;
    style.width = 320;
    style.height = 240;
    Video video;
    video.frames = frames;
    std::vector<cv::Mat> drawn;
    double tallest = 0.0;
    for (int k = 0; k < pictures; ++k) {
        nembra::synth::SessileDrop drop;
        drop.contactAngleDeg = 100.0 - 60.0 * k / (pictures - 1);
        drop.baseWidthPx = 150.0;
        nembra::synth::SessileTruth truth;
        cv::Mat colour;
        cv::cvtColor(nembra::synth::renderSessile(drop, style, &truth), colour, cv::COLOR_GRAY2BGR);
        drawn.push_back(colour);
        video.truths.push_back(truth);
        if (truth.heightPx > tallest) {
            tallest = truth.heightPx;
            video.roi = truth.roi;
        }
    }
    video.written =
        looped_video::write(path, drawn, frames, 10000.0, [&video](std::int64_t frame) { return video.pictureOf(frame); });
    return video;
}

} // namespace spreading_drop
