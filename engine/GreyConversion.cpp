// SPDX-License-Identifier: GPL-3.0-or-later
#include "GreyConversion.h"

#include "EngineError.h"

#include <opencv2/imgproc.hpp>

namespace nembra {

// Rejects unusable frames first, then passes grey ones through and converts the rest.
cv::Mat toGrey(const cv::Mat& decoded)
{
    if (decoded.empty())
        throw EngineError("The frame is empty");
    if (decoded.depth() != CV_8U)
        throw EngineError("The frame is not an 8-bit picture");
    if (decoded.channels() == 1)
        return decoded;
    cv::Mat grey;
    // Channel 0 gets the red weight: a BGR pixel (255, 0, 0) becomes 76.
    cv::cvtColor(decoded, grey, decoded.channels() == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
    return grey;
}

} // namespace nembra
