// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContactAngleAnalyser.h"
#include "ExperimentClass.h"
#include "ImageProcessing.h"
#include "MeasurementMethod.h"
#include "PendantRun.h"

#include <opencv2/core.hpp>

#include <optional>
#include <string>

namespace nembra {

enum class AnalysisType { Contact, Pendant };

// What the measurement of one frame needs: the analysis, the ROI, rotation and binary
// threshold of the frame's preparation, the edge thresholds, and for a pendant drop the
// densities and the scale.
struct FrameSettings {
    AnalysisType type = AnalysisType::Contact;
    std::optional<RoiRect> roi; // absent: the centred half of each frame
    double rotation = 0.0;
    std::optional<int> binaryThreshold;
    int threshold1 = 200;
    int threshold2 = 100;
    double dropDensity = 0.998;  // g/mL
    double airDensity = 0.00126; // g/mL
    std::optional<double> mmPerPixel; // required for pendant drops
    MeasurementMethod method = MeasurementMethod::Standard;
    // Contact-angle points relative to the ROI image, as the experiment record's
    // setMeasurement takes them; otherwise in frame pixels.
    bool roiCoordinates = false;
};

// What one frame gave. Contact-angle points are in frame pixels (the ROI origin added)
// unless the settings asked for ROI coordinates; exactly one of contact, pendant and
// error is set.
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
FrameResult analyseDecodedFrame(const cv::Mat& decoded, int frame, double interval, const FrameSettings& options);

} // namespace nembra
