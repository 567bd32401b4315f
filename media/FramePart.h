// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <opencv2/core.hpp>

#include <functional>
#include <optional>

namespace nembra {

// The part of a frame that its reader looks at, told the frame's size and type (CV_8UC3 for
// a colour frame, CV_16UC1 for a 16-bit grey one, ...) before the frame is decoded: a
// rectangle within the frame, or nothing when the whole frame is needed.
using FramePart = std::function<std::optional<cv::Rect>(cv::Size size, int type)>;

} // namespace nembra
