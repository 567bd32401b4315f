// SPDX-License-Identifier: GPL-3.0-or-later
#include "FitUncertainty.h"

#include <algorithm>

namespace nembra {

double correlatedRun(const std::vector<double>& residuals)
{
    const std::size_t n = residuals.size();
    if (n < 4)
        return 1.0;
    double mean = 0.0;
    for (const double r : residuals)
        mean += r;
    mean /= static_cast<double>(n);
    double c0 = 0.0;
    for (const double r : residuals)
        c0 += (r - mean) * (r - mean);
    if (!(c0 > 0.0))
        return 1.0;
    // Sum of the autocorrelations up to the first that is no longer positive.
    double run = 1.0;
    for (std::size_t lag = 1; lag < n / 4; ++lag) {
        double c = 0.0;
        for (std::size_t i = lag; i < n; ++i)
            c += (residuals[i] - mean) * (residuals[i - lag] - mean);
        const double rho = c / c0;
        if (!(rho > 0.0))
            break;
        run += 2.0 * rho;
    }
    return std::min(run, static_cast<double>(n));
}

double residualVariance(const std::vector<double>& residuals, int parameters)
{
    double rss = 0.0;
    for (const double r : residuals)
        rss += r * r;
    const double dof = std::max(1.0, static_cast<double>(residuals.size()) - parameters);
    return std::max(rss / dof, kEdgePlacementAccuracy * kEdgePlacementAccuracy) * correlatedRun(residuals);
}

} // namespace nembra
