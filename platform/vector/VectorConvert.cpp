// Conversions between sample types.
//
// float to 16-bit integer: scale, round, then saturate in float, and only then
// convert to an integer, so that the conversion never sees a value outside the
// 16-bit range (a conversion of an out-of-range float, or of NaN, is undefined
// and in practice yields -32768 for +inf). Rounding and saturation commute
// because the rounding is monotonic and the limits are integers.
//
// The portable loop is arithmetic and selects that the compiler vectorises.
// Branches that produce constants (the saturation, NaN) come after the
// arithmetic; placed before it, GCC threads them into control flow that blocks
// vectorisation. GCC 12 still turns the selects into long mask sequences and
// narrows to 16 bits with unpacks (0.8 G values/s, a fifth of memcpy's
// bandwidth), so the two modes with a matching instruction (round to nearest,
// truncate) run through a small SSE2 kernel where the target has SSE2
// (2.5 G values/s); the portable loop finishes the last few values.

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "VectorChecks.h"
#include "ipps.h"

using kelvo::vector::CheckArguments;

namespace {

// Adding and subtracting 1.5 * 2^23 rounds a float of magnitude below 2^22 to
// an integer in the current rounding mode (to nearest, halves to even, unless
// the program changed it), like rint, but in plain arithmetic that vectorises
// without SSE4.1. Larger magnitudes come out still beyond the 16-bit range with
// their sign, which is all the saturation needs.
constexpr float kRoundingBias = 0x1.8p23f;

struct RoundNear {
    static float Round(float x) { return (x + kRoundingBias) - kRoundingBias; }
};

// The integer conversion truncates; nothing to do before it.
struct RoundZero {
    static float Round(float x) { return x; }
};

// Halves away from zero: x + 0.5 with the sign of x, then truncation. The sum is
// exact for every magnitude from 0.5 to 2^22; below 0.5 the answer is 0 (and
// the sum could round up to 1 for the float just below 0.5).
struct RoundFinancial {
    static float Round(float x)
    {
        const float away = x + std::copysign(0.5f, x);
        return (x < 0.5f && x > -0.5f) ? 0.0f : away;
    }
};

// Limits to the 16-bit range; NaN, which no comparison holds for, becomes 0.
inline float SaturateTo16(float x)
{
    x = x > 32767.0f ? 32767.0f : x;
    x = x < -32768.0f ? -32768.0f : x;
    return x == x ? x : 0.0f;
}

// 2^-scaleFactor as two factors that are each a normal float, so that a scale
// anywhere in the int range is applied exactly. Beyond +-252 every finite
// input already lands at 0 or saturates, so the scale is limited to that.
struct ScaleFactors {
    float first = 1.0f;
    float second = 1.0f;
};

ScaleFactors FactorsFor(int scaleFactor)
{
    const int scale = std::clamp(scaleFactor, -252, 252);
    const int half = scale / 2;
    return {std::ldexp(1.0f, -half), std::ldexp(1.0f, half - scale)};
}

template <class Rounding>
void ConvertTo16(const Ipp32f* pSrc, Ipp16s* pDst, int len, ScaleFactors factors)
{
    for (int i = 0; i < len; ++i) {
        const float rounded = Rounding::Round(pSrc[i] * factors.first * factors.second);
        pDst[i] = static_cast<Ipp16s>(static_cast<int>(SaturateTo16(rounded)));
    }
}

#if defined(__SSE2__)

// Converts whole groups of eight values and returns how many it converted.
// min(32767, x) and max(-32768, x) with the limit first keep a NaN (minps and
// maxps return their second operand when either is NaN); the compare then
// zeroes it. cvtps2dq rounds in the current rounding mode, as the portable
// loop does; cvttps2dq truncates; the values are in range by then, so the
// saturating pack to 16 bits only narrows.
template <bool Truncate>
int ConvertTo16Packed(const Ipp32f* pSrc, Ipp16s* pDst, int len, ScaleFactors factors)
{
    const __m128 first = _mm_set1_ps(factors.first);
    const __m128 second = _mm_set1_ps(factors.second);
    const __m128 high = _mm_set1_ps(32767.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const auto toInt32 = [&](__m128 x) {
        x = _mm_mul_ps(_mm_mul_ps(x, first), second);
        x = _mm_max_ps(low, _mm_min_ps(high, x));
        x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
        return Truncate ? _mm_cvttps_epi32(x) : _mm_cvtps_epi32(x);
    };
    int i = 0;
    for (; i + 8 <= len; i += 8) {
        const __m128i lower = toInt32(_mm_loadu_ps(pSrc + i));
        const __m128i upper = toInt32(_mm_loadu_ps(pSrc + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + i), _mm_packs_epi32(lower, upper));
    }
    return i;
}

#else

template <bool Truncate>
int ConvertTo16Packed(const Ipp32f*, Ipp16s*, int, ScaleFactors)
{
    return 0;
}

#endif

// The packed kernel for the bulk, the portable loop for the rest.
template <class Rounding, bool Truncate>
void ConvertTo16Fast(const Ipp32f* pSrc, Ipp16s* pDst, int len, ScaleFactors factors)
{
    const int done = ConvertTo16Packed<Truncate>(pSrc, pDst, len, factors);
    ConvertTo16<Rounding>(pSrc + done, pDst + done, len - done, factors);
}

} // namespace

IppStatus ippsConvert_16s32f(const Ipp16s* pSrc, Ipp32f* pDst, int len)
{
    if (const IppStatus status = CheckArguments(len, pSrc, pDst); status != ippStsNoErr) {
        return status;
    }
    for (int i = 0; i < len; ++i) {
        pDst[i] = static_cast<Ipp32f>(pSrc[i]);
    }
    return ippStsNoErr;
}

IppStatus ippsConvert_64f32f(const Ipp64f* pSrc, Ipp32f* pDst, int len)
{
    if (const IppStatus status = CheckArguments(len, pSrc, pDst); status != ippStsNoErr) {
        return status;
    }
    for (int i = 0; i < len; ++i) {
        pDst[i] = static_cast<Ipp32f>(pSrc[i]);
    }
    return ippStsNoErr;
}

IppStatus ippsConvert_32f16s_Sfs(const Ipp32f* pSrc, Ipp16s* pDst, int len, IppRoundMode rndMode, int scaleFactor)
{
    if (const IppStatus status = CheckArguments(len, pSrc, pDst); status != ippStsNoErr) {
        return status;
    }
    const ScaleFactors factors = FactorsFor(scaleFactor);
    switch (rndMode) {
    case ippRndNear:
        ConvertTo16Fast<RoundNear, false>(pSrc, pDst, len, factors);
        return ippStsNoErr;
    case ippRndZero:
        ConvertTo16Fast<RoundZero, true>(pSrc, pDst, len, factors);
        return ippStsNoErr;
    case ippRndFinancial:
        ConvertTo16<RoundFinancial>(pSrc, pDst, len, factors);
        return ippStsNoErr;
    }
    return ippStsRoundModeNotSupportedErr;
}
