// SPDX-License-Identifier: GPL-3.0-or-later
// The pendant-drop grid search of one prepared ROI image, with arbitrary small pictures,
// thresholds, densities and calibrations (NaN and infinities included).

#include "EngineError.h"
#include "FuzzInput.h"
#include "PendantRun.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nembra::fuzz::FuzzInput in(data, size);
    nembra::PendantRunInputs inputs;
    inputs.threshold1 = in.intIn(0, 255);
    inputs.threshold2 = in.intIn(0, 255);
    inputs.drop_density = in.real(0.0, 3.0);
    inputs.air_density = in.real(0.0, 0.01);
    inputs.mm_per_pixel = in.real(0.0, 0.1);
    inputs.framenum = in.intIn(0, 1000);
    inputs.roi_image = in.picture(48);
    try {
        const auto result = nembra::pendAnaLoop(inputs);
        // The fit error and the model drop come from the picture alone and must be numbers.
        if (result && (!std::isfinite(result->rmse) || !std::isfinite(result->best_rad) || !std::isfinite(result->best_b)
                       || result->framenum != inputs.framenum))
            __builtin_trap();
    } catch (const nembra::EngineError&) {
    }
    return 0;
}
