#pragma once
// The signal-processing functions of the vector library that the program
// calls, with the library's names, argument order, types and status values,
// implemented here as plain loops that the compiler vectorises.
//
// Status rules shared by every function: a null pointer gives
// ippStsNullPtrErr, a length below 1 gives ippStsSizeErr, pointers are tested
// before the length, and a function that returns an error writes nothing.
// Source and destination may be the same buffer wherever the element types
// match; partly overlapping buffers are supported by the copies only.

#include <cstdint>

using Ipp8u = std::uint8_t;
using Ipp16s = std::int16_t;
using Ipp32s = std::int32_t;
using Ipp32f = float;
using Ipp64f = double;

struct Ipp16sc {
    Ipp16s re;
    Ipp16s im;
};

struct Ipp32fc {
    Ipp32f re;
    Ipp32f im;
};

static_assert(sizeof(Ipp16sc) == 2 * sizeof(Ipp16s) && sizeof(Ipp32fc) == 2 * sizeof(Ipp32f));

// Zero is success, negative values are errors, positive values are warnings.
using IppStatus = int;

inline constexpr IppStatus ippStsNoErr = 0;
inline constexpr IppStatus ippStsSizeErr = -6;
inline constexpr IppStatus ippStsNullPtrErr = -8;
inline constexpr IppStatus ippStsMemAllocErr = -9;
inline constexpr IppStatus ippStsRoundModeNotSupportedErr = -213;

enum IppRoundMode {
    ippRndZero = 0,      // towards zero
    ippRndNear = 1,      // to the nearest integer, halves to the even neighbour
    ippRndFinancial = 2, // to the nearest integer, halves away from zero
};

// Prepares the library for use. There is one code path for every processor
// here, so it has nothing to select and always succeeds.
IppStatus ippInit();

// ---- Memory ---------------------------------------------------------------
// Buffers of len elements aligned to 64 bytes, to be released with ippsFree.
// Null for a len below 1 or a buffer of more than 2^31 - 1 bytes. When the
// heap itself cannot supply the memory, the process's new handler is called
// (as operator new calls it) and the allocation retried while a handler is
// installed and returns; without a handler the result is null.
Ipp32fc* ippsMalloc_32fc(int len);
Ipp32f* ippsMalloc_32f(int len);
Ipp16s* ippsMalloc_16s(int len);
// Releases a buffer from ippsMalloc_*; null is ignored.
void ippsFree(void* ptr);

// ---- Copy and initialisation ------------------------------------------------
IppStatus ippsCopy_32fc(const Ipp32fc* pSrc, Ipp32fc* pDst, int len);
IppStatus ippsCopy_16s(const Ipp16s* pSrc, Ipp16s* pDst, int len);
IppStatus ippsZero_32fc(Ipp32fc* pDst, int len);
IppStatus ippsZero_16s(Ipp16s* pDst, int len);
// pDst[i] = (pSrcRe[i], pSrcIm[i]). One of the two sources may be null: that
// part of every element is then set to zero. Both null, or pDst null, is
// ippStsNullPtrErr.
IppStatus ippsRealToCplx_32f(const Ipp32f* pSrcRe, const Ipp32f* pSrcIm, Ipp32fc* pDst, int len);

// ---- Conversion -------------------------------------------------------------
// Exact: every 16-bit integer is a float.
IppStatus ippsConvert_16s32f(const Ipp16s* pSrc, Ipp32f* pDst, int len);
// Rounded to nearest; magnitudes beyond the float range become infinities.
IppStatus ippsConvert_64f32f(const Ipp64f* pSrc, Ipp32f* pDst, int len);
// pDst[i] = pSrc[i] * 2^-scaleFactor, rounded as rndMode says and saturated to
// -32768..32767: +inf gives 32767, -inf -32768, NaN 0. An unknown rndMode
// gives ippStsRoundModeNotSupportedErr.
IppStatus ippsConvert_32f16s_Sfs(const Ipp32f* pSrc, Ipp16s* pDst, int len, IppRoundMode rndMode, int scaleFactor);

// ---- Arithmetic -------------------------------------------------------------
IppStatus ippsMulC_32f(const Ipp32f* pSrc, Ipp32f val, Ipp32f* pDst, int len);
IppStatus ippsMulC_32f_I(Ipp32f val, Ipp32f* pSrcDst, int len);
// Complex product with val: (re, im) becomes (re*val.re - im*val.im, re*val.im + im*val.re).
IppStatus ippsMulC_32fc_I(Ipp32fc val, Ipp32fc* pSrcDst, int len);
IppStatus ippsAbs_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len);

// ---- Extremes ---------------------------------------------------------------
// The largest / smallest value. NaN elements are passed over, as a NaN orders
// with nothing: the result is the extreme of the numbers, and NaN only when
// every element is NaN. Zeros of either sign compare equal, so when the
// extreme is zero either sign may come back.
IppStatus ippsMax_32f(const Ipp32f* pSrc, int len, Ipp32f* pMax);
IppStatus ippsMin_32f(const Ipp32f* pSrc, int len, Ipp32f* pMin);

// ---- Thresholds -------------------------------------------------------------
// pDst[i] = level where pSrc[i] > level (GT) or pSrc[i] < level (LT), else
// pSrc[i]. A NaN element, or a NaN level, compares false and passes unchanged.
IppStatus ippsThreshold_GT_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len, Ipp32f level);
IppStatus ippsThreshold_LT_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len, Ipp32f level);
