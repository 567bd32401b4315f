// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ContactAngleAnalyser.h"
#include "ExperimentClass.h"
#include "FramePart.h"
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
};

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

// How a frame is prepared for these settings with this ROI: rotation and binary threshold,
// and for a refined contact angle the rows below the ROI where the substrate line may lie.
PrepareOptions prepareOptions(const FrameSettings& settings, const RoiRect& roi);

// The per-frame measurement of the application and the command line: the chosen analysis
// of a prepared frame (prepareFrame with prepareOptions, cut with `roi` from frame `frame`),
// with the settings given (a copy, read by nothing else meanwhile), the result moved into
// frame coordinates; `time` is the frame's "time" (FrameTimes::at). Failures of the
// measurement become the result's error text; a pendant search that finds no grid point
// gives "Fit error: Cannot fit to data". Thread-safe.
FrameResult measurePreparedFrame(const PreparedFrame& prepared, const RoiRect& roi, int frame, const RecordNumber& time,
                                 const FrameSettings& settings);

// What the pendant-drop search of a prepared ROI image reads; also what the drawing of
// its best fit reads again (pendGetEdgesAndFit).
PendantRunInputs pendantInputs(const cv::Mat& roiImage, int frame, const FrameSettings& settings);

// The part of each frame that analyseDecodedFrame reads with these settings (the ROI, the
// rows below it that the refined contact angle reads, the blur's margin), for the decoders
// (MediaInput::part): nothing with a rotation, or for a 16-bit frame, which is reduced to 8
// bits or not by all of its pixels.
FramePart measuredPart(const FrameSettings& settings);

// Measures one decoded frame (8-bit or 16-bit, blue-green-red as decoded, or grey) as the
// application does: grey conversion and preparation, then measurePreparedFrame. Thread-safe.
// Reads only measuredPart's part of an 8-bit frame.
FrameResult analyseDecodedFrame(const cv::Mat& decoded, int frame, const RecordNumber& time,
                                const FrameSettings& options);

} // namespace nembra
