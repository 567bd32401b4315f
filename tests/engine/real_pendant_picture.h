// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The photographed water drop of the real data folder (water_in_air001.png) with the facts
// of its data set (water_in_air001.info.json): the drop region as the ROI, and the scale
// from the needle's diameter over its width in pixels. For tests and benchmarks.

#include "EdgeAnalyser.h"
#include "SubpixelEdges.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace nembra::testing {

struct RealPendantPicture {
    std::string path;
    cv::Mat picture;        // as decoded: 8-bit, blue-green-red
    cv::Rect dropRegion;    // the data set's drop region (x, y, width, height)
    double mmPerPixel = 0;  // needle diameter / needle width in pixels
    // The same over the width between the needle's sub-pixel edges, as a refined calibration
    // takes it.
    double refinedMmPerPixel = 0;
    double dropDensity = 0; // g/mL
    double airDensity = 0;  // g/mL
};

namespace detail {

// The number, or the numbers of the array, under `key`.
inline std::vector<double> jsonNumbers(const std::string& text, const std::string& key)
{
    std::smatch match;
    std::vector<double> numbers;
    if (std::regex_search(text, match, std::regex("\"" + key + "\"\\s*:\\s*\\[([^\\]]*)\\]"))) {
        std::stringstream list(match[1].str());
        std::string item;
        while (std::getline(list, item, ','))
            numbers.push_back(std::stod(item));
    } else if (std::regex_search(text, match, std::regex("\"" + key + "\"\\s*:\\s*([-+0-9.eE]+)"))) {
        numbers.push_back(std::stod(match[1].str()));
    }
    return numbers;
}

} // namespace detail

// Nothing when the picture or its facts are not in `dataDir` (the real data folder).
inline std::optional<RealPendantPicture> loadRealPendantPicture(const std::string& dataDir)
{
    RealPendantPicture real;
    real.path = dataDir + "/opendrop/water_in_air001.png";
    real.picture = cv::imread(real.path, cv::IMREAD_COLOR);
    std::ifstream infoFile(dataDir + "/opendrop/water_in_air001.info.json");
    if (real.picture.empty() || !infoFile)
        return std::nullopt;
    std::stringstream text;
    text << infoFile.rdbuf();
    const std::string info = text.str();
    const auto drop = detail::jsonNumbers(info, "drop_region");
    const auto needle = detail::jsonNumbers(info, "needle_region");
    const auto needleWidth = detail::jsonNumbers(info, "needle_width");
    const auto inner = detail::jsonNumbers(info, "inner_density");
    const auto outer = detail::jsonNumbers(info, "outer_density");
    if (drop.size() != 4 || needle.size() != 4 || needleWidth.size() != 1 || inner.size() != 1 || outer.size() != 1)
        return std::nullopt;
    real.dropRegion = cv::Rect(int(drop[0]), int(drop[1]), int(drop[2]), int(drop[3]));

    // The needle is the dark run across the middle row of its region.
    cv::Mat grey;
    cv::cvtColor(real.picture, grey, cv::COLOR_BGR2GRAY);
    const int row = int(needle[1] + needle[3] / 2);
    int first = -1, last = -1;
    for (int x = int(needle[0]); x < int(needle[0] + needle[2]); ++x)
        if (grey.at<unsigned char>(row, x) < 100) {
            first = first < 0 ? x : first;
            last = x;
        }
    if (first < 0)
        return std::nullopt;
    real.mmPerPixel = needleWidth[0] * 1000.0 / (last - first + 1);
    const cv::Mat needleImage = grey(cv::Rect(int(needle[0]), int(needle[1]), int(needle[2]), int(needle[3])));
    const std::optional<double> refinedWidth = nembra::subpixelBandWidth(needleImage, nembra::getEdges(needleImage, 200, 100));
    if (!refinedWidth)
        return std::nullopt;
    real.refinedMmPerPixel = needleWidth[0] * 1000.0 / *refinedWidth;
    real.dropDensity = inner[0] / 1000.0; // kg/m^3 to g/mL
    real.airDensity = outer[0] / 1000.0;
    return real;
}

} // namespace nembra::testing
