// SPDX-License-Identifier: GPL-3.0-or-later
#include "PendSettings.h"

namespace nembra {

PendSettings::PendSettings()
{
    // Built from whole hundredths so that every value is the double nearest its
    // decimal (0.25 is exactly 0.25), which the rounded display of B relies on.
    for (int hundredths = 15; hundredths < 35; ++hundredths)
        b_list.push_back(hundredths / 100.0);
    for (int hundredths = 99; hundredths >= 90; --hundredths)
        rad_list.push_back(hundredths / 100.0);
    rmse_2d.assign(rad_list.size(), std::vector<double>(b_list.size(), 1.0));
}

} // namespace nembra
