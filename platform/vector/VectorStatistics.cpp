// Largest and smallest value of a vector.
//
// A NaN element is passed over: the comparison that would let it replace the
// current extreme is false. The result is therefore the extreme of the
// numbers in the vector, and NaN only when there are none.
//
// The scan keeps one running extreme per lane of a block and folds the lanes
// at the end. A single running value is a loop-carried select that GCC does
// not vectorise; a block of lanes compiles to packed max/min instructions,
// whose handling of NaN is exactly "keep the current value".

#include <algorithm>
#include <array>
#include <functional>
#include <limits>

#include "VectorChecks.h"
#include "ipps.h"

using kelvo::vector::CheckArguments;

namespace {

constexpr int kLanes = 32;

template <class Prefer>
void KeepPreferred(const float* block, float* lanes)
{
    for (int j = 0; j < kLanes; ++j) {
        lanes[j] = Prefer{}(block[j], lanes[j]) ? block[j] : lanes[j];
    }
}

// `none` is the value every number is preferred to (-inf for the maximum).
template <class Prefer>
float Extreme(const float* values, int len, float none)
{
    std::array<float, kLanes> lanes;
    lanes.fill(none);
    int i = 0;
    for (; i + kLanes <= len; i += kLanes) {
        KeepPreferred<Prefer>(values + i, lanes.data());
    }
    float best = none;
    for (const float lane : lanes) {
        best = Prefer{}(lane, best) ? lane : best;
    }
    for (; i < len; ++i) {
        best = Prefer{}(values[i], best) ? values[i] : best;
    }
    // Still `none`: either the vector holds that infinity, or it holds no
    // number at all.
    if (best == none && std::find(values, values + len, none) == values + len) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return best;
}

template <class Prefer>
IppStatus FindExtreme(const Ipp32f* pSrc, int len, Ipp32f* pResult, float none)
{
    if (const IppStatus status = CheckArguments(len, pSrc, pResult); status != ippStsNoErr) {
        return status;
    }
    *pResult = Extreme<Prefer>(pSrc, len, none);
    return ippStsNoErr;
}

} // namespace

IppStatus ippsMax_32f(const Ipp32f* pSrc, int len, Ipp32f* pMax)
{
    return FindExtreme<std::greater<float>>(pSrc, len, pMax, -std::numeric_limits<float>::infinity());
}

IppStatus ippsMin_32f(const Ipp32f* pSrc, int len, Ipp32f* pMin)
{
    return FindExtreme<std::less<float>>(pSrc, len, pMin, std::numeric_limits<float>::infinity());
}
