// SPDX-License-Identifier: GPL-3.0-or-later
// Frame preparation (rotation, binary threshold, blur, inversion, ROI cut) with arbitrary
// small frames, ROI rectangles, angles and thresholds, NaN and huge values included.

#include "EngineError.h"
#include "FuzzInput.h"
#include "ImageProcessing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nembra::fuzz::FuzzInput in(data, size);
    nembra::PrepareOptions options;
    options.roi.x = in.real(-80.0, 80.0);
    options.roi.y = in.real(-80.0, 80.0);
    options.roi.width = in.real(-80.0, 80.0);
    options.roi.height = in.real(-80.0, 80.0);
    options.rotation = in.byte() % 2 ? 0.0 : in.real(-360.0, 360.0);
    if (in.byte() % 2)
        options.binaryThreshold = in.intIn(-10, 265);
    const cv::Mat frame = in.picture(64);
    const cv::Mat before = frame.clone();
    try {
        const nembra::PreparedFrame prepared = nembra::prepareFrame(frame, options);
        // The shown frame keeps the frame's size; the ROI image fits inside it.
        if (prepared.shown.size() != frame.size() || prepared.roiImage.rows > frame.rows
            || prepared.roiImage.cols > frame.cols || prepared.roiImage.type() != CV_8UC1)
            __builtin_trap();
        const cv::Mat cut = nembra::getROI(frame, options.roi);
        if (cut.size() != prepared.roiImage.size())
            __builtin_trap();
    } catch (const nembra::EngineError&) {
    }
    // The input is never modified.
    if (!frame.empty() && cv::norm(frame, before, cv::NORM_INF) != 0.0)
        __builtin_trap();
    return 0;
}
