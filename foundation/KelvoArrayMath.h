#pragma once
// Static operations over sample buffers: scaling, copying with type
// conversion, zero-filling, extremes, normalisation and clamping, each a
// checked call into the vector library; and the allocation of the library's
// 64-byte aligned buffers.
//
// Argument tests run in one order everywhere: pointers first ("Null pointer to
// input data."), then the count, then the library call, whose non-zero status
// (warnings included) raises ErrorMathLibrary. Counts are elements of the
// buffer's own type (points for Complex and IComplex).

#include <cstdint>
#include <memory>
#include <optional>

#include "KelvoComplex.h"
#include "KelvoError.h"
#include "ipps.h"

// Releases a buffer from the vector library's allocator.
struct VectorFree {
    void operator()(void* p) const noexcept { ippsFree(p); }
};

// The owner of a buffer from CKelvoArrayMath::Alloc*: released on every path.
template <class T>
using VectorBuffer = std::unique_ptr<T[], VectorFree>;

class CKelvoArrayMath {
public:
    CKelvoArrayMath() = delete;

    // p[i] *= k in place.
    static void ArrayScalarMult(float* p, float k, int n);
    // dst[i] = src[i] * k.
    static void ArrayScalarMult(const float* src, float k, float* dst, int n);
    // Every point times the complex constant (k, 0): I and Q both times k.
    static void ArrayScalarMult(Complex* p, float k, int n);

    // A factor applied as two single-precision products in turn: first
    // `raise`, a power of two, then `k`. With raise 1 it is the one product
    // times k.
    struct SplitScale {
        float raise = 1.0f;
        float k = 1.0f;
    };
    // 1 / m, for m neither 0 nor infinite nor NaN (none otherwise). While
    // 1 / m is finite it is k, computed as always, and raise is 1. For an m
    // so small that 1 / m overflows (below about 2.9e-39, a subnormal), raise
    // is 2^64: that product is exact and brings m, and any value not far
    // above it, into the normal range, and k is the reciprocal of m * 2^64.
    // The values are then scaled as those of a signal 2^64 times larger are.
    static std::optional<SplitScale> ReciprocalOf(float m);
    // p[i] *= raise, then *= k, in place; dst[i] = src[i] * raise * k.
    static void ArrayScalarMult(float* p, SplitScale scale, int n);
    static void ArrayScalarMult(const float* src, SplitScale scale, float* dst, int n);
    static void ArrayScalarMult(Complex* p, SplitScale scale, int n);

    // A count below 1 copies nothing and is not an error.
    static void CopyArray(const Complex* src, Complex* dst, int n);
    static void CopyArray(const IComplex* src, IComplex* dst, int n);
    // Exact: every 16-bit value is a float.
    static void CopyArray(const std::int16_t* src, float* dst, int n);
    // dst[i] = (I[i], Q[i]).
    static void CopyArray(const float* I, const float* Q, Complex* dst, int n);
    // Rounded to single precision.
    static void CopyArray(const double* src, float* dst, int n);
    // Rounded to the nearest integer, halves to the even neighbour, saturated
    // to -32768..32767 (NaN gives 0).
    static void CopyArray(const float* src, std::int16_t* dst, int n);

    // Sets n points to zero; a count below 1 is not an error.
    static void ZeroFill(Complex* p, int n);
    static void ZeroFill(IComplex* p, int n);

    // The largest / smallest value; NaN values are passed over (NaN only when
    // every value is NaN).
    static float FindMax(const float* p, int n);
    static float FindMin(const float* p, int n);
    // The largest absolute value; the input is not changed.
    static float FindMaxAbs(const float* p, int n);
    // True when no value is infinite or NaN.
    static bool AllFinite(const float* p, int n);

    // Scales so that the value of largest magnitude becomes +-1. For Complex
    // points that is the largest single I or Q, not the largest complex
    // magnitude. Data that no finite scale can bring to 1 is left as it is:
    // all zeros, or a largest magnitude that is infinite. The scale is
    // ReciprocalOf the largest magnitude, so a signal so small that 1 / m
    // overflows reaches 1 as well. NaN values are passed over when the
    // largest magnitude is sought, and stay NaN; as Complex points are scaled
    // by a complex product, a point with one NaN part comes out NaN in both.
    static void NormalizeToOne(float* p, int n);
    static void NormalizeToOne(Complex* p, int n);

    // dst[i] = level where src[i] > level (LimitMaxValue) or src[i] < level
    // (LimitMinValue), else src[i].
    static void LimitMaxValue(const float* src, float level, float* dst, int n);
    static void LimitMinValue(const float* src, float level, float* dst, int n);

    // Buffers of n elements from the library's allocator, released with Free
    // (or owned by a VectorBuffer). When the library yields nothing (n below
    // 1, a buffer beyond its 2 GiB limit) they raise ErrorAllocatingMemory with
    // their own name as location; a failure of the heap itself is raised by the
    // process's new handler, without a location.
    [[nodiscard]] static Complex* AllocComplex(int n);
    [[nodiscard]] static float* AllocFloat(int n);
    [[nodiscard]] static std::int16_t* AllocShortInt(int n);
    [[nodiscard]] static IComplex* AllocIComplex(int n);
    static void Free(void* p);
};

// Raises ErrorMathLibrary for any status but ippStsNoErr, warnings included,
// with `location` as first call-stack entry; with a null location the error
// starts with an empty call stack, for callers whose own handler adds their name.
void ThrowOnVectorStatus(IppStatus status, const char* location = nullptr);
