// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace nembra {

// How a frame is measured, chosen per run.
//   Standard: edge pixels from Canny, the grid search for pendant drops.
//   Refined:  edges placed to a fraction of a pixel along the outline; for a sessile drop the
//             same fits on those points, with the contact where the fitted curve meets the
//             baseline; for a pendant drop a continuous least-squares fit of apex radius,
//             shape factor and apex position that starts from the grid's best point.
enum class MeasurementMethod { Standard, Refined };

// The name written in result tables: "Standard" or "Refined".
constexpr const char* methodName(MeasurementMethod method)
{
    return method == MeasurementMethod::Refined ? "Refined" : "Standard";
}

} // namespace nembra
