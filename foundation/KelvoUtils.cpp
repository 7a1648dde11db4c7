/*
 * Rounds by adding or subtracting a half and truncating, then clamps while still in double.
 */
#include "KelvoUtils.h"

#include <cmath>
#include <limits>

std::int32_t RoundToInt(double x)
{
    if (std::isnan(x)) {
        return 0;
    }
    const double rounded = x > 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    // The clamp comes before the cast because converting a double outside the int32 range is
    // undefined behaviour.
    if (rounded <= static_cast<double>(kMin)) {
        return kMin;
    }
    if (rounded >= static_cast<double>(kMax)) {
        return kMax;
    }
    return static_cast<std::int32_t>(rounded);
}
