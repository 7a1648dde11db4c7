// Element-wise arithmetic and thresholds.

#include <cmath>

#include "VectorChecks.h"
#include "ipps.h"

using kelvo::vector::CheckArguments;

namespace {

// pDst[i] = op(pSrc[i]) after the library's argument tests; pSrc may be pDst.
template <class Op>
IppStatus Transform(const Ipp32f* pSrc, Ipp32f* pDst, int len, Op op)
{
    // CheckArguments tests both pointers before the length, so a null pointer with len 0 still
    // gives ippStsNullPtrErr, and on any error nothing is written.
    if (const IppStatus status = CheckArguments(len, pSrc, pDst); status != ippStsNoErr) {
        return status;
    }
    for (int i = 0; i < len; ++i) {
        // Each element is read before its own slot is written, which is why the in-place variants
        // can pass the same buffer as source and destination.
        pDst[i] = op(pSrc[i]);
    }
    return ippStsNoErr;
}

} // namespace

IppStatus ippsMulC_32f(const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len)
{
    return Transform(pSrc, pDst, len, [val](float x) { return x * val; });
}

IppStatus ippsMulC_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len)
{
    return Transform(pSrcDst, pSrcDst, len, [val](float x) { return x * val; });
}

IppStatus ippsMulC_32fc_I(Ipp32fc val, Ipp32fc* pSrcDst, int len)
{
    if (const IppStatus status = CheckArguments(len, pSrcDst); status != ippStsNoErr) {
        return status;
    }
    for (int i = 0; i < len; ++i) {
        // Both parts are copied out first because each new part needs both old ones; for example
        // (1, 2) times (3, 4) gives (3 - 8, 4 + 6) = (-5, 10).
        const float re = pSrcDst[i].re;
        const float im = pSrcDst[i].im;
        pSrcDst[i] = {re * val.re - im * val.im, re * val.im + im * val.re};
    }
    return ippStsNoErr;
}

IppStatus ippsAbs_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len)
{
    // std::fabs turns -0.0 into +0.0 and leaves a NaN a NaN.
    return Transform(pSrc, pDst, len, [](float x) { return std::fabs(x); });
}

IppStatus ippsThreshold_GT_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len, Ipp32f level)
{
    // With level 1, an element of 2 becomes 1, while 0.5 passes unchanged.
    return Transform(pSrc, pDst, len, [level](float x) { return x > level ? level : x; });
}

IppStatus ippsThreshold_LT_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len, Ipp32f level)
{
    return Transform(pSrc, pDst, len, [level](float x) { return x < level ? level : x; });
}
