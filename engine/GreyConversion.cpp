// SPDX-License-Identifier: GPL-3.0-or-later
#include "GreyConversion.h"

#include "EngineError.h"

#include <opencv2/imgproc.hpp>

#include <cstdint>

namespace nembra {

cv::Mat toGrey(const cv::Mat& decoded)
{
    if (decoded.empty())
        throw EngineError("The frame is empty");
    if (decoded.depth() != CV_8U && decoded.depth() != CV_16U)
        throw EngineError("The frame is not an 8-bit or 16-bit picture");
    if (decoded.channels() == 1)
        return decoded;
    cv::Mat grey;
    cv::cvtColor(decoded, grey, decoded.channels() == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
    return grey;
}

cv::Mat reducedIfEightBit(const cv::Mat& frame)
{
    if (frame.empty() || frame.depth() != CV_16U)
        return frame;
    bool multiplesOf257 = true, multiplesOf256 = true;
    const int values = frame.cols * frame.channels();
    for (int y = 0; y < frame.rows && (multiplesOf257 || multiplesOf256); ++y) {
        const auto* row = frame.ptr<std::uint16_t>(y);
        for (int x = 0; x < values; ++x) {
            multiplesOf257 = multiplesOf257 && row[x] % 257 == 0;
            multiplesOf256 = multiplesOf256 && (row[x] & 0xff) == 0;
        }
    }
    if (!multiplesOf257 && !multiplesOf256)
        return frame;
    cv::Mat reduced;
    frame.convertTo(reduced, CV_8U, multiplesOf257 ? 1.0 / 257.0 : 1.0 / 256.0);
    return reduced;
}

} // namespace nembra
