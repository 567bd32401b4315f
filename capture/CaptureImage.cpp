// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureImage.h"

#include "GreyConversion.h"

#include <opencv2/imgproc.hpp>

namespace nembra {

cv::Mat captureImage(const cv::Mat& frame, bool greyscale)
{
    if (!greyscale)
        return frame;
    cv::Mat grey;
    cv::cvtColor(toGrey(frame), grey, cv::COLOR_GRAY2BGR);
    return grey;
}

} // namespace nembra
