#include "KelvoArrayMath.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <optional>
#include <type_traits>

// Sample points pass to the library unchanged: the layouts are the same.
static_assert(sizeof(Complex) == sizeof(Ipp32fc) && offsetof(Complex, I) == offsetof(Ipp32fc, re) &&
              offsetof(Complex, Q) == offsetof(Ipp32fc, im));
static_assert(sizeof(IComplex) == 2 * sizeof(Ipp16s) && offsetof(IComplex, Q) == sizeof(Ipp16s));
static_assert(std::is_same_v<std::int16_t, Ipp16s>);

namespace {

constexpr const char* kNullData = "Null pointer to input data.";
constexpr const char* kInvalidCount = "Invalid number of input points.";

// The values FindMaxAbs takes at a time: 256 KiB of magnitudes.
constexpr int kMaxAbsBlock = 64 * 1024;

// Operations that raise their errors with their own name as location.
constexpr const char* kCopyArray = "CKelvoArrayMath::CopyArray";
constexpr const char* kZeroFill = "CKelvoArrayMath::ZeroFill";
constexpr const char* kFindMax = "CKelvoArrayMath::FindMax";
constexpr const char* kFindMin = "CKelvoArrayMath::FindMin";
constexpr const char* kAllFinite = "CKelvoArrayMath::AllFinite";
constexpr const char* kNormalizeToOne = "CKelvoArrayMath::NormalizeToOne";
// Operations whose own handler appends their name.
constexpr const char* kArrayScalarMult = "CKelvoArrayMath::ArrayScalarMult";
constexpr const char* kFindMaxAbs = "CKelvoArrayMath::FindMaxAbs";
constexpr const char* kLimitMaxValue = "CKelvoArrayMath::LimitMaxValue";
constexpr const char* kLimitMinValue = "CKelvoArrayMath::LimitMinValue";

// A null location leaves the call stack empty for the caller's handler to fill.
void RequireData(std::initializer_list<const void*> pointers, const char* location = nullptr)
{
    if (std::find(pointers.begin(), pointers.end(), nullptr) != pointers.end()) {
        throw new CKelvoError(kNullData, location);
    }
}

void RequireCount(int n, const char* location = nullptr)
{
    if (n < 1) {
        throw new CKelvoError(kInvalidCount, location);
    }
}

Ipp32fc* AsVector(Complex* p) { return reinterpret_cast<Ipp32fc*>(p); }
const Ipp32fc* AsVector(const Complex* p) { return reinterpret_cast<const Ipp32fc*>(p); }
Ipp16s* AsValues(IComplex* p) { return reinterpret_cast<Ipp16s*>(p); }
const Ipp16s* AsValues(const IComplex* p) { return reinterpret_cast<const Ipp16s*>(p); }

// The most IComplex points whose 16-bit values the library's int length can count.
constexpr int kMaxPointsPerCall = std::numeric_limits<int>::max() / 2;

// Runs call(first point, number of 16-bit values) over n points in pieces the
// library's length can express, so that 2 n never overflows.
template <class Call>
IppStatus OverPointValues(int n, Call call)
{
    for (int done = 0; done < n;) {
        const int points = std::min(n - done, kMaxPointsPerCall);
        if (const IppStatus status = call(done, 2 * points); status != ippStsNoErr) {
            return status;
        }
        done += points;
    }
    return ippStsNoErr;
}

// 2^64: raises any subnormal into the normal range, where its reciprocal
// (at most 2^85) is finite.
constexpr float kTinyRaise = 18446744073709551616.0f;

float Lower(float v, float current) { return v < current ? v : current; }
float Higher(float v, float current) { return v > current ? v : current; }

// The smallest and largest I and Q seen so far. Starting from the infinities
// (rather than from the first point) makes a NaN value lose every comparison
// wherever it stands, so NaN values are passed over.
struct ComponentRanges {
    static constexpr float kInf = std::numeric_limits<float>::infinity();
    Complex low{kInf, kInf};
    Complex high{-kInf, -kInf};

    void Take(const Complex& v)
    {
        low.I = Lower(v.I, low.I);
        low.Q = Lower(v.Q, low.Q);
        high.I = Higher(v.I, high.I);
        high.Q = Higher(v.Q, high.Q);
    }
    void Merge(const ComponentRanges& other)
    {
        low.I = Lower(other.low.I, low.I);
        low.Q = Lower(other.low.Q, low.Q);
        high.I = Higher(other.high.I, high.I);
        high.Q = Higher(other.high.Q, high.Q);
    }
    // The largest magnitude of any I or Q; a component that held only NaN
    // values (low still above high) adds nothing.
    float LargestMagnitude() const
    {
        const float i = low.I <= high.I ? std::max(std::fabs(low.I), std::fabs(high.I)) : 0.0f;
        const float q = low.Q <= high.Q ? std::max(std::fabs(low.Q), std::fabs(high.Q)) : 0.0f;
        return std::max(i, q);
    }
};

constexpr int kPointsPerBlock = 16;
using BlockRanges = std::array<ComponentRanges, kPointsPerBlock>;

// Each point position of a block has its own ranges, so that a block's
// comparisons are independent and compile to packed min/max instructions; a
// single running range is a chain of selects that GCC leaves scalar.
void TakeBlock(const Complex* block, BlockRanges& lanes)
{
    for (int j = 0; j < kPointsPerBlock; ++j) {
        lanes[j].Take(block[j]);
    }
}

// The one pass over the points that finds the extremes of I and Q.
ComponentRanges FindComponentRanges(const Complex* p, int n)
{
    BlockRanges lanes{};
    int i = 0;
    for (; i + kPointsPerBlock <= n; i += kPointsPerBlock) {
        TakeBlock(p + i, lanes);
    }
    ComponentRanges all;
    for (const auto& lane : lanes) {
        all.Merge(lane);
    }
    for (; i < n; ++i) {
        all.Take(p[i]);
    }
    return all;
}

} // namespace

void ThrowOnVectorStatus(IppStatus status, const char* location)
{
    if (status != ippStsNoErr) {
        throw new CKelvoError(ErrorMathLibrary, location);
    }
}

// ---- Scaling ----------------------------------------------------------------

void CKelvoArrayMath::ArrayScalarMult(float* p, float k, int n)
{
    Traced(kArrayScalarMult, [&] {
        RequireData({p});
        RequireCount(n);
        ThrowOnVectorStatus(ippsMulC_32f_I(k, p, n));
    });
}

void CKelvoArrayMath::ArrayScalarMult(const float* src, float k, float* dst, int n)
{
    Traced(kArrayScalarMult, [&] {
        RequireData({src, dst});
        RequireCount(n);
        ThrowOnVectorStatus(ippsMulC_32f(src, k, dst, n));
    });
}

void CKelvoArrayMath::ArrayScalarMult(Complex* p, float k, int n)
{
    Traced(kArrayScalarMult, [&] {
        RequireData({p});
        RequireCount(n);
        ThrowOnVectorStatus(ippsMulC_32fc_I(Ipp32fc{k, 0.0f}, AsVector(p), n));
    });
}

// None for m = 0 (all-zero data), infinite m and m = NaN (nothing but NaN
// values): such data is better written as it is than turned into
// infinities or NaN.
std::optional<CKelvoArrayMath::SplitScale> CKelvoArrayMath::ReciprocalOf(float m)
{
    if (m == 0.0f || !std::isfinite(m)) {
        return std::nullopt;
    }
    if (const float k = 1.0f / m; std::isfinite(k)) {
        return SplitScale{1.0f, k};
    }
    return SplitScale{kTinyRaise, 1.0f / (m * kTinyRaise)};
}

// The raise is a separate pass only where it is not 1, so that a plain
// factor costs and gives what the one product does.
void CKelvoArrayMath::ArrayScalarMult(float* p, SplitScale scale, int n)
{
    if (scale.raise != 1.0f) {
        ArrayScalarMult(p, scale.raise, n);
    }
    ArrayScalarMult(p, scale.k, n);
}

void CKelvoArrayMath::ArrayScalarMult(const float* src, SplitScale scale, float* dst, int n)
{
    if (scale.raise == 1.0f) {
        ArrayScalarMult(src, scale.k, dst, n);
        return;
    }
    ArrayScalarMult(src, scale.raise, dst, n);
    ArrayScalarMult(dst, scale.k, n);
}

void CKelvoArrayMath::ArrayScalarMult(Complex* p, SplitScale scale, int n)
{
    if (scale.raise != 1.0f) {
        ArrayScalarMult(p, scale.raise, n);
    }
    ArrayScalarMult(p, scale.k, n);
}

// ---- Copies -------------------------------------------------------------------

void CKelvoArrayMath::CopyArray(const Complex* src, Complex* dst, int n)
{
    RequireData({src, dst}, kCopyArray);
    if (n < 1) {
        return;
    }
    ThrowOnVectorStatus(ippsCopy_32fc(AsVector(src), AsVector(dst), n), kCopyArray);
}

void CKelvoArrayMath::CopyArray(const IComplex* src, IComplex* dst, int n)
{
    RequireData({src, dst}, kCopyArray);
    const IppStatus status = OverPointValues(n, [&](int first, int values) {
        return ippsCopy_16s(AsValues(src + first), AsValues(dst + first), values);
    });
    ThrowOnVectorStatus(status, kCopyArray);
}

void CKelvoArrayMath::CopyArray(const std::int16_t* src, float* dst, int n)
{
    RequireData({src, dst}, kCopyArray);
    if (n < 1) {
        return;
    }
    ThrowOnVectorStatus(ippsConvert_16s32f(src, dst, n), kCopyArray);
}

void CKelvoArrayMath::CopyArray(const float* I, const float* Q, Complex* dst, int n)
{
    RequireData({I, Q, dst}, kCopyArray);
    if (n < 1) {
        return;
    }
    ThrowOnVectorStatus(ippsRealToCplx_32f(I, Q, AsVector(dst), n), kCopyArray);
}

void CKelvoArrayMath::CopyArray(const double* src, float* dst, int n)
{
    RequireData({src, dst}, kCopyArray);
    if (n < 1) {
        return;
    }
    ThrowOnVectorStatus(ippsConvert_64f32f(src, dst, n), kCopyArray);
}

void CKelvoArrayMath::CopyArray(const float* src, std::int16_t* dst, int n)
{
    RequireData({src, dst}, kCopyArray);
    if (n < 1) {
        return;
    }
    ThrowOnVectorStatus(ippsConvert_32f16s_Sfs(src, dst, n, ippRndNear, 0), kCopyArray);
}

// ---- Zero-fill ----------------------------------------------------------------

void CKelvoArrayMath::ZeroFill(Complex* p, int n)
{
    RequireData({p}, kZeroFill);
    if (n < 1) {
        return;
    }
    ThrowOnVectorStatus(ippsZero_32fc(AsVector(p), n), kZeroFill);
}

void CKelvoArrayMath::ZeroFill(IComplex* p, int n)
{
    RequireData({p}, kZeroFill);
    const IppStatus status =
        OverPointValues(n, [&](int first, int values) { return ippsZero_16s(AsValues(p + first), values); });
    ThrowOnVectorStatus(status, kZeroFill);
}

// ---- Extremes -----------------------------------------------------------------

float CKelvoArrayMath::FindMax(const float* p, int n)
{
    RequireData({p}, kFindMax);
    RequireCount(n, kFindMax);
    float result = 0.0f;
    ThrowOnVectorStatus(ippsMax_32f(p, n, &result), kFindMax);
    return result;
}

float CKelvoArrayMath::FindMin(const float* p, int n)
{
    RequireData({p}, kFindMin);
    RequireCount(n, kFindMin);
    float result = 0.0f;
    ThrowOnVectorStatus(ippsMin_32f(p, n, &result), kFindMin);
    return result;
}

float CKelvoArrayMath::FindMaxAbs(const float* p, int n)
{
    return Traced(kFindMaxAbs, [&] {
        RequireData({p});
        RequireCount(n);
        // The magnitudes are taken a block at a time into a small buffer that
        // stays in cache, whatever the size of the input. The largest of the
        // blocks' largest values, kept with the library's maximum itself, is
        // the largest of all: NaN values are passed over, and the result is
        // NaN only when every value is NaN, as over the whole input at once.
        const int blockSize = std::min(n, kMaxAbsBlock);
        const VectorBuffer<float> magnitudes(AllocFloat(blockSize));
        std::array<float, 2> largest{};
        for (int done = 0; done < n; done += blockSize) {
            const int count = std::min(blockSize, n - done);
            ThrowOnVectorStatus(ippsAbs_32f(p + done, magnitudes.get(), count));
            ThrowOnVectorStatus(ippsMax_32f(magnitudes.get(), count, &largest[1]));
            if (done == 0) {
                largest[0] = largest[1];
            } else {
                ThrowOnVectorStatus(ippsMax_32f(largest.data(), 2, &largest[0]));
            }
        }
        return largest[0];
    });
}

bool CKelvoArrayMath::AllFinite(const float* p, int n)
{
    RequireData({p}, kAllFinite);
    RequireCount(n, kAllFinite);
    // Infinities and NaN are the values whose exponent bits are all set.
    // Every value is looked at, with no early exit, so that the loop runs on
    // packed integer compares.
    constexpr std::uint32_t kExponent = 0x7f800000u;
    std::uint32_t nonFinite = 0;
    for (int i = 0; i < n; ++i) {
        nonFinite |= static_cast<std::uint32_t>((std::bit_cast<std::uint32_t>(p[i]) & kExponent) == kExponent);
    }
    return nonFinite == 0;
}

// ---- Normalisation ------------------------------------------------------------
// No handler of its own: errors of the operations it calls keep their names.

void CKelvoArrayMath::NormalizeToOne(float* p, int n)
{
    RequireData({p}, kNormalizeToOne);
    RequireCount(n, kNormalizeToOne);
    const float a = std::fabs(FindMax(p, n));
    const float b = std::fabs(FindMin(p, n));
    if (const auto k = ReciprocalOf(a > b ? a : b)) {
        ArrayScalarMult(p, *k, n);
    }
}

void CKelvoArrayMath::NormalizeToOne(Complex* p, int n)
{
    RequireData({p}, kNormalizeToOne);
    RequireCount(n, kNormalizeToOne);
    if (const auto k = ReciprocalOf(FindComponentRanges(p, n).LargestMagnitude())) {
        ArrayScalarMult(p, *k, n);
    }
}

// ---- Clamping -----------------------------------------------------------------

void CKelvoArrayMath::LimitMaxValue(const float* src, float level, float* dst, int n)
{
    Traced(kLimitMaxValue, [&] {
        RequireData({src, dst});
        RequireCount(n);
        ThrowOnVectorStatus(ippsThreshold_GT_32f(src, dst, n, level));
    });
}

void CKelvoArrayMath::LimitMinValue(const float* src, float level, float* dst, int n)
{
    Traced(kLimitMinValue, [&] {
        RequireData({src, dst});
        RequireCount(n);
        ThrowOnVectorStatus(ippsThreshold_LT_32f(src, dst, n, level));
    });
}

// ---- Allocation ---------------------------------------------------------------

namespace {

template <class T>
T* Obtained(T* buffer, const char* location)
{
    if (buffer == nullptr) {
        throw new CKelvoError(ErrorAllocatingMemory, location);
    }
    return buffer;
}

} // namespace

Complex* CKelvoArrayMath::AllocComplex(int n)
{
    return reinterpret_cast<Complex*>(Obtained(ippsMalloc_32fc(n), "CKelvoArrayMath::AllocComplex"));
}

float* CKelvoArrayMath::AllocFloat(int n) { return Obtained(ippsMalloc_32f(n), "CKelvoArrayMath::AllocFloat"); }

std::int16_t* CKelvoArrayMath::AllocShortInt(int n)
{
    return Obtained(ippsMalloc_16s(n), "CKelvoArrayMath::AllocShortInt");
}

IComplex* CKelvoArrayMath::AllocIComplex(int n)
{
    // 2 n values; a count whose values overflow the library's int would be a
    // buffer far beyond its limit, so the answer is the library's null.
    Ipp16s* values = (n >= 1 && n <= kMaxPointsPerCall) ? ippsMalloc_16s(2 * n) : nullptr;
    return reinterpret_cast<IComplex*>(Obtained(values, "CKelvoArrayMath::AllocIComplex"));
}

void CKelvoArrayMath::Free(void* p) { ippsFree(p); }
