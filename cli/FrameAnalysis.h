// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AnalyseOptions.h"

#include "ContactAngleAnalyser.h"
#include "ExperimentClass.h"
#include "PendantRun.h"

#include <opencv2/core.hpp>

#include <optional>
#include <string>

namespace nembra::cli {

// What one frame gave. Contact-angle points are in frame pixels (the ROI origin added);
// exactly one of contact, pendant and error is set.
struct FrameResult {
    int frame = 0;
    RecordNumber time = std::int64_t{0}; // as the record holds it: whole 0 without a frame interval
    std::optional<ContactAngleResult> contact;
    std::optional<PendantRunResult> pendant;
    std::optional<std::string> error;
};

// The default ROI of a frame: its centred half (width / 4, height / 4, width / 2, height / 2).
RoiRect defaultRoi(int width, int height);

// Measures one decoded frame (8-bit, blue-green-red as decoded) exactly as the
// application does, with the engine's steps: grey conversion, preparation, the chosen
// analysis, and the move of contact-angle results into frame coordinates. Failures of the
// measurement become the result's error text. Thread-safe.
FrameResult analyseDecodedFrame(const cv::Mat& decoded, int frame, double interval, const AnalyseOptions& options);

} // namespace nembra::cli
