// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Camera frames travel in worker signals (QVariant payloads) as OpenCV matrices.

#include <QMetaType>

#include <opencv2/core/mat.hpp>

Q_DECLARE_METATYPE(cv::Mat)
