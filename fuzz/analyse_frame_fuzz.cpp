// SPDX-License-Identifier: GPL-3.0-or-later
// The contact-angle measurement of a prepared ROI image, with arbitrary small pictures and
// thresholds. Refusals must be EngineErrors; anything else escaping is a finding.

#include "ContactAngleAnalyser.h"
#include "EngineError.h"
#include "FuzzInput.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nembra::fuzz::FuzzInput in(data, size);
    const int threshold1 = in.intIn(0, 255);
    const int threshold2 = in.intIn(0, 255);
    const int framenum = in.intIn(0, 1000);
    const cv::Mat roiImage = in.picture(64);
    const nembra::AnalyserContact analyser(threshold1, threshold2);
    try {
        const nembra::ContactAngleResult result = analyser.analyseFrame(roiImage, framenum);
        // A result is only returned with real angles: a failure must not pass as a value.
        if (!std::isfinite(result.angle1) || !std::isfinite(result.angle2) || result.framenum != framenum)
            __builtin_trap();
    } catch (const nembra::EngineError&) {
    }
    return 0;
}
