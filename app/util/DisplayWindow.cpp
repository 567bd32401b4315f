// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/DisplayWindow.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr double kLowShare = 0.005;
constexpr double kHighShare = 0.995;

} // namespace

DisplayWindow automaticWindow(const cv::Mat& frame)
{
    CV_Assert(frame.depth() == CV_16U);
    std::vector<std::uint64_t> counts(65536, 0);
    const int values = frame.cols * frame.channels();
    for (int y = 0; y < frame.rows; ++y) {
        const auto* row = frame.ptr<std::uint16_t>(y);
        for (int x = 0; x < values; ++x)
            ++counts[row[x]];
    }
    const double total = static_cast<double>(frame.total() * frame.channels());
    // The first level at which the running count reaches the share.
    const auto percentile = [&](double share) {
        const double wanted = share * total;
        double seen = 0.0;
        for (int level = 0; level < 65536; ++level) {
            seen += static_cast<double>(counts[static_cast<std::size_t>(level)]);
            if (seen >= wanted && seen > 0.0)
                return level;
        }
        return 65535;
    };
    const double low = percentile(kLowShare);
    const double high = std::max<double>(percentile(kHighShare), low + 1.0);
    return {(low + high) / 2.0, high - low};
}

cv::Mat forDisplay(const cv::Mat& frame)
{
    if (frame.empty() || frame.depth() != CV_16U)
        return frame;
    const DisplayWindow window = automaticWindow(frame);
    const double bottom = window.level - window.width / 2.0;
    cv::Mat shown;
    // out = (v - bottom) x 255 / width, rounded and held to 0 .. 255.
    frame.convertTo(shown, CV_8U, 255.0 / window.width, -bottom * 255.0 / window.width);
    return shown;
}
