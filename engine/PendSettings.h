// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

namespace nembra {

// The grid of the pendant-drop search: shape factors B across, apex-radius factors
// down. Read-only after construction, so one instance can serve every search on any
// thread; each search keeps its own grid of fit errors of the shape given here.
class PendSettings {
public:
    PendSettings();

    // Shape factors B to try: 0.15, 0.16, ..., 0.34 (20 values, ascending).
    std::vector<double> b_list;
    // Factors applied to the drop's half width to give the apex radii to try:
    // 0.99, 0.98, ..., 0.90 (10 values, descending).
    std::vector<double> rad_list;
    // Starting grid, rows following rad_list and columns following b_list, every cell 1.0.
    std::vector<std::vector<double>> rmse_2d;
};

} // namespace nembra
