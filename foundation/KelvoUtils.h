#pragma once

#include <cstdint>

// Rounds half away from zero: 2.5 gives 3, -2.5 gives -3. Values beyond the
// 32-bit range saturate to its ends and NaN gives 0, so that a damaged count
// read from a file can never produce an undefined conversion.
std::int32_t RoundToInt(double x);
