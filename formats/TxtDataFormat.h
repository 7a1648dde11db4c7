#pragma once
// The column layouts of generic sample text files and the sample orders of
// ADI DPG integer text, shared by the generic text reader and the text
// writers; and the rule by which the writers turn a scaled sample value into
// the integer they print.

#include <cstdint>
#include <limits>

// What one line of a generic text file holds. The reader takes 1 to 5, the
// writer 1 to 6; any other value (0 included) means that no format is set.
enum TxtDataFormat : std::int32_t {
    TxtFormatNone = 0,
    TxtFormatValue = 1,       // I
    TxtFormatTimeValue = 2,   // time, I
    TxtFormatIQ = 3,          // I, Q
    TxtFormatIThenQ = 4,      // every I, then every Q, as integers on a full scale
    TxtFormatTimeIQ = 5,      // time, I, Q (tab-separated with a heading when written)
    TxtFormatTimeIQComma = 6, // time, I, Q written comma-separated (written only)
};

// The order in which the ADI DPG writer puts out the I and Q integers.
enum DpgDataFormat : std::int32_t {
    DpgFormatInterleaved = 1, // I of a point, then its Q
    DpgFormatBlocked = 2,     // every I, then every Q
};

// Rounds a scaled value (already multiplied by its full scale, in single
// precision) to an integer, halves away from zero: x + 0.5 when x is greater
// than 0, otherwise x - 0.5, truncated toward zero. Values whose result lies
// beyond the 32-bit range give the nearest end of the range and NaN gives 0,
// so that no value can make the conversion undefined.
constexpr std::int32_t RoundToFullScaleInteger(float x)
{
    const float r = x > 0.0f ? x + 0.5f : x - 0.5f;
    constexpr float kTwoTo31 = 2147483648.0f;
    if (r != r) {
        return 0;
    }
    if (r >= kTwoTo31) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (r <= -kTwoTo31) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(r);
}

static_assert(RoundToFullScaleInteger(0.5f * 32767.0f) == 16384);
static_assert(RoundToFullScaleInteger(-0.5f * 32767.0f) == -16384);
static_assert(RoundToFullScaleInteger(0.32767f) == 0 && RoundToFullScaleInteger(-0.32767f) == 0);
static_assert(RoundToFullScaleInteger(3.0e9f) == std::numeric_limits<std::int32_t>::max());
static_assert(RoundToFullScaleInteger(-3.0e9f) == std::numeric_limits<std::int32_t>::min());
