// Results of the vector functions. The loops are vectorised, so each function
// is run over every length from 1 to 70 with its buffers at several offsets
// (every head and tail case of the packed code) and compared element by
// element with a scalar reference, with guard elements around the output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <type_traits>
#include <vector>

#include "ipps.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();
// Longest length tried, and also the margin that keeps every window inside the pool.
constexpr int kMaxLength = 70;
// Guard elements after each output window, so a write past the length shows as a mismatch.
constexpr int kTrailingGuard = 9;

// Equality that tells the zeros apart and takes every NaN as the same.
bool Same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b)); }
bool Same(Ipp16s a, Ipp16s b) { return a == b; }
bool Same(const Ipp32fc& a, const Ipp32fc& b) { return Same(a.re, b.re) && Same(a.im, b.im); }

// 17 significant digits, so values that compare different also print different.
std::string Show(double v)
{
    std::ostringstream out;
    out << std::setprecision(17) << v;
    return out.str();
}
std::string Show(const Ipp32fc& v)
{
    std::ostringstream out;
    out << std::setprecision(17) << '(' << v.re << ", " << v.im << ')';
    return out.str();
}

// Declared only: the three specialisations below are the only output types a guard can be asked
// for, and any other fails to link.
template <class T>
T Guard();
template <>
float Guard<float>() { return -1234.5f; }
template <>
Ipp16s Guard<Ipp16s>() { return 0x5A5A; }
template <>
Ipp32fc Guard<Ipp32fc>() { return {-1234.5f, 4321.5f}; }

// Runs op(src, dst, len) over windows of the pool and compares dst with
// reference(src) element by element; the elements before and after the
// output window must keep their guard values.
template <class In, class Op, class Ref>
::testing::AssertionResult MatchesReference(const std::vector<In>& pool, Op op, Ref reference)
{
    using Out = std::decay_t<std::invoke_result_t<Ref, const In&>>;
    // Every mismatch is counted, but only the first five are described.
    int mismatches = 0;
    std::ostringstream firstFew;
    // Shifts source and destination by different numbers of elements from the start of their
    // vectors, so each length is run at four relative offsets.
    for (const int srcOffset : {0, 1}) {
        for (const int dstOffset : {0, 3}) {
            for (int len = 1; len <= kMaxLength; ++len) {
                // The modulus is pool.size() - 71, so start is at most pool.size() - 72 and start
                // + 1 + 70 stays within the pool. For FloatPool's 641 values it is 570: length 10
                // starts at 370, length 20 at 740 % 570 = 170.
                const std::size_t start = (static_cast<std::size_t>(len) * 37 + srcOffset) % (pool.size() - kMaxLength - 1);
                // src holds srcOffset padding elements and then the window, and ends exactly at
                // the window's last element.
                const std::vector<In> src(pool.begin() + start, pool.begin() + start + srcOffset + len);
                // dstOffset guards, len slots for the output, then kTrailingGuard guards, all
                // preset to the guard value.
                std::vector<Out> dst(dstOffset + len + kTrailingGuard, Guard<Out>());
                const IppStatus status = op(src.data() + srcOffset, dst.data() + dstOffset, len);
                if (status != ippStsNoErr) {
                    // A bad status ends the check at once, with the length that caused it.
                    return ::testing::AssertionFailure() << "status " << status << " for length " << len;
                }
                for (int i = 0; i < static_cast<int>(dst.size()); ++i) {
                    const bool inside = i >= dstOffset && i < dstOffset + len;
                    // Inside the window, output i comes from source element srcOffset + i -
                    // dstOffset; outside it the guard must be intact.
                    const Out expected = inside ? reference(src[srcOffset + i - dstOffset]) : Guard<Out>();
                    // The post-increment counts each mismatch and lets only those before the fifth
                    // add a description.
                    if (!Same(dst[i], expected) && mismatches++ < 5) {
                        firstFew << "\n  length " << len << " offsets " << srcOffset << "/" << dstOffset << " element "
                                 << i - dstOffset << ": got " << Show(dst[i]) << ", expected " << Show(expected);
                        if (inside) {
                            firstFew << " for input " << Show(src[srcOffset + i - dstOffset]);
                        }
                    }
                }
            }
        }
    }
    if (mismatches == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << mismatches << " mismatches:" << firstFew.str();
}

// Floats that a 16-bit conversion finds hard (ties, limits, specials) mixed
// with random integers, halves and fractions.
std::vector<float> FloatPool()
{
    std::vector<float> pool = {0.5f,      1.5f,     2.5f,      -0.5f,       -1.5f,       -2.5f,     2.7f,
                               -2.7f,     32766.5f, 32767.5f,  -32767.5f,   -32768.5f,   32767.49f, 32768.0f,
                               -32769.0f, kInf,     -kInf,     kNaN,        -kNaN,       1e9f,      -1e9f,
                               -1e5f,     0.0f,     -0.0f,     0.49999997f, -0.49999997f, 1e-45f,   -1e-45f,
                               4194303.5f, 4194304.5f, 8388607.5f, 12582912.0f, -12582912.0f, 3e38f, -3e38f};
    // Fixed seed: the pool, and with it any reported mismatch, is the same on every run.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> halves(-140000, 140000);
    std::uniform_real_distribution<float> spread(-40000.0f, 40000.0f);
    std::uniform_real_distribution<float> small(-3.0f, 3.0f);
    // Three values per round until at least 640; after the 35 listed values this stops at 641.
    while (pool.size() < 640) {
        pool.push_back(static_cast<float>(halves(rng)) / 2.0f);
        pool.push_back(spread(rng));
        pool.push_back(small(rng));
    }
    // Spreads the hard cases over the pool instead of leaving them at its start.
    std::shuffle(pool.begin(), pool.end(), rng);
    return pool;
}

std::vector<float> FinitePool()
{
    std::vector<float> pool = FloatPool();
    // Drops the infinities and NaNs, four values.
    pool.erase(std::remove_if(pool.begin(), pool.end(), [](float v) { return !std::isfinite(v); }), pool.end());
    return pool;
}

// The float-to-16-bit conversion worked out in double: scaled exactly,
// rounded by the C library, clamped.
Ipp16s ReferenceTo16(float x, IppRoundMode mode, int scaleFactor)
{
    // NaN gives 0 in every mode.
    if (std::isnan(x)) {
        return 0;
    }
    // The value is divided by 2^scaleFactor: scale 1 turns 5 into 2.5. -kIntMin does not fit an
    // int, so kIntMin is mapped to kIntMax, which ldexp treats like any exponent too large for a
    // double.
    const int exponent = scaleFactor == kIntMin ? kIntMax : -scaleFactor;
    const double scaled = std::ldexp(static_cast<double>(x), exponent);
    // nearbyint in the default rounding mode takes ties to even (2.5 to 2), trunc drops the
    // fraction, and round, used for every other mode, takes ties away from zero (2.5 to 3, -0.5 to
    // -1).
    const double rounded = mode == ippRndNear   ? std::nearbyint(scaled)
                           : mode == ippRndZero ? std::trunc(scaled)
                                                : std::round(scaled);
    // Clamping in double before the cast saturates large and infinite values: 1e9 gives 32767,
    // -inf gives -32768.
    return static_cast<Ipp16s>(std::clamp(rounded, -32768.0, 32767.0));
}

constexpr IppRoundMode kModes[] = {ippRndNear, ippRndZero, ippRndFinancial};

// Converts nine copies of a value: the packed code takes groups of eight, the
// scalar loop the rest, and both must agree.
std::vector<Ipp16s> ConvertedCopies(float in, IppRoundMode mode, int scale)
{
    const std::vector<float> src(9, in);
    // Preset so that every element the function writes replaces a known value.
    std::vector<Ipp16s> out(9, 0x5A5A);
    // A failure here is reported under the calling test.
    EXPECT_EQ(ippsConvert_32f16s_Sfs(src.data(), out.data(), 9, mode, scale), ippStsNoErr);
    return out;
}

} // namespace

// ---- float to 16-bit --------------------------------------------------------

TEST(VectorConvert32f16s, RoundsHalvesToEvenAndSaturatesInRoundToNearest)
{
    struct Case {
        float in;
        Ipp16s out;
    };
    // Ties go to the even neighbour (2.5 to 2, -1.5 to -2); 32767.5 would round to 32768 and
    // saturates to 32767; 0.49999997 lies just under one half and gives 0.
    constexpr Case cases[] = {
        {2.7f, 3},         {-2.7f, -3},      {-1e5f, -32768},     {1e9f, 32767},         {0.5f, 0},
        {1.5f, 2},         {2.5f, 2},        {-0.5f, 0},          {-1.5f, -2},           {-2.5f, -2},
        {kInf, 32767},     {-kInf, -32768},  {kNaN, 0},           {32767.5f, 32767},     {-32768.5f, -32768},
        {32766.5f, 32766}, {-32767.5f, -32768}, {0.49999997f, 0}, {-0.0f, 0},            {3e38f, 32767},
        {-3e38f, -32768},  {1e-45f, 0},       {4194303.5f, 32767}, {-12582912.0f, -32768},
    };
    for (const auto& c : cases) {
        // All nine outputs must equal the case's value, so the groups of eight and the scalar
        // remainder agree.
        EXPECT_EQ(ConvertedCopies(c.in, ippRndNear, 0), std::vector<Ipp16s>(9, c.out)) << "input " << Show(c.in);
    }
}

TEST(VectorConvert32f16s, OtherRoundingModesAndScaleFactors)
{
    struct Case {
        float in;
        IppRoundMode mode;
        int scale;
        Ipp16s out;
    };
    // With scale 1 inputs are halved first: 5 becomes 2.5, which nearest rounds to 2, the
    // financial mode to 3, and -5 truncates to -2. Scale -15 multiplies 1 by 32768, which
    // saturates to 32767. Scale kIntMin multiplies so far that -1e-45 saturates while 0 stays 0;
    // kIntMax divides 3e38 down to 0 but leaves an infinity infinite, so it gives 32767.
    constexpr Case cases[] = {
        {2.7f, ippRndZero, 0, 2},           {-2.7f, ippRndZero, 0, -2},          {32767.9f, ippRndZero, 0, 32767},
        {-32768.9f, ippRndZero, 0, -32768}, {kNaN, ippRndZero, 0, 0},            {kInf, ippRndZero, 0, 32767},
        {0.5f, ippRndFinancial, 0, 1},      {-0.5f, ippRndFinancial, 0, -1},     {2.5f, ippRndFinancial, 0, 3},
        {-2.5f, ippRndFinancial, 0, -3},    {0.49999997f, ippRndFinancial, 0, 0}, {1.4999999f, ippRndFinancial, 0, 1},
        {32767.5f, ippRndFinancial, 0, 32767}, {kNaN, ippRndFinancial, 0, 0},
        // value * 2^-scale
        {3.0f, ippRndNear, 1, 2},           {5.0f, ippRndNear, 1, 2},            {7.0f, ippRndNear, 1, 4},
        {-5.0f, ippRndZero, 1, -2},         {5.0f, ippRndFinancial, 1, 3},       {1.0f, ippRndNear, -15, 32767},
        {-1.0f, ippRndNear, -15, -32768},   {0.75f, ippRndNear, -2, 3},          {1e-30f, ippRndNear, -100, 1},
        {3e38f, ippRndNear, 127, 2},        {3e38f, ippRndNear, 300, 0},         {1e-45f, ippRndNear, -300, 32767},
        {-1e-45f, ippRndNear, kIntMin, -32768}, {0.0f, ippRndNear, kIntMin, 0},  {kInf, ippRndNear, kIntMax, 32767},
        {3e38f, ippRndNear, kIntMax, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConvertedCopies(c.in, c.mode, c.scale), std::vector<Ipp16s>(9, c.out))
            << "input " << Show(c.in) << ", mode " << c.mode << ", scale " << c.scale;
    }
}

TEST(VectorConvert32f16s, MatchesTheReferenceOverEveryLengthModeAndScale)
{
    const auto pool = FloatPool();
    for (const IppRoundMode mode : kModes) {
        // Small, boundary and extreme scales on both sides, so the whole pool meets saturation and
        // underflow as well as ordinary rounding.
        for (const int scale : {0, 1, -1, 4, -4, 15, -16, 24, 126, 127, 130, -130, 300, -300, kIntMax, kIntMin}) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << ", scale " << scale);
            EXPECT_TRUE(MatchesReference(
                pool, [=](const float* s, Ipp16s* d, int len) { return ippsConvert_32f16s_Sfs(s, d, len, mode, scale); },
                [=](float x) { return ReferenceTo16(x, mode, scale); }));
        }
    }
}

// ---- other conversions --------------------------------------------------------

TEST(VectorConvert, SixteenBitValuesBecomeTheSameFloats)
{
    // Both limits and their neighbours first, then random values up to 300; every 16-bit integer
    // is exact as a float.
    std::vector<Ipp16s> pool = {-32768, -32767, -1, 0, 1, 32766, 32767};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> any(-32768, 32767);
    while (pool.size() < 300) {
        pool.push_back(static_cast<Ipp16s>(any(rng)));
    }
    EXPECT_TRUE(MatchesReference(pool, ippsConvert_16s32f, [](Ipp16s v) {
        return static_cast<float>(static_cast<double>(v));
    }));
}

TEST(VectorConvert, DoublesRoundToNearestFloat)
{
    struct Case {
        double in;
        float out;
    };
    // 1 + 2^-24 lies halfway between 1 and the next float 1 + 2^-23 and goes to 1, the even one; 1
    // + 3·2^-24 lies halfway between 1 + 2^-23 and 1 + 2^-22 and goes to the latter. 1e-50
    // underflows to a zero that keeps its sign.
    const Case cases[] = {
        {0.1, 0.1f},
        {1e300, kInf},
        {-1e300, -kInf},
        {1e-50, 0.0f},
        {-1e-50, -0.0f},
        {1.0 + std::ldexp(1.0, -24), 1.0f},                                            // tie: to even
        {1.0 + 3 * std::ldexp(1.0, -24), 1.0f + std::ldexp(1.0f, -22)},                // tie: to even
        {1.0 + std::ldexp(1.0, -24) + std::ldexp(1.0, -40), 1.0f + std::ldexp(1.0f, -23)}, // above the tie
        {static_cast<double>(kNaN), kNaN},
    };
    for (const auto& c : cases) {
        float out = 0.0f;
        ASSERT_EQ(ippsConvert_64f32f(&c.in, &out, 1), ippStsNoErr);
        EXPECT_TRUE(Same(out, c.out)) << Show(c.in) << " gave " << Show(out);
    }

    std::vector<double> pool;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> wide(-1e6, 1e6);
    while (pool.size() < 300) {
        pool.push_back(wide(rng));
    }
    // static_cast<float> rounds to nearest in the default rounding mode, so results must match it
    // bit for bit.
    EXPECT_TRUE(MatchesReference(pool, ippsConvert_64f32f, [](double v) { return static_cast<float>(v); }));
}

// ---- arithmetic ---------------------------------------------------------------

TEST(VectorArithmetic, MultiplyByAConstantOutOfPlaceAndInPlace)
{
    const auto pool = FloatPool();
    // k = 0 turns infinities into NaN and gives -0 for negative inputs, which Same tells apart;
    // 1/3 is inexact, so results match only if each element is one float multiplication like the
    // reference.
    for (const float k : {2.5f, -0.5f, 0.0f, 1.0f / 3.0f}) {
        SCOPED_TRACE(::testing::Message() << "k = " << k);
        const auto product = [k](float x) { return x * k; };
        EXPECT_TRUE(MatchesReference(
            pool, [k](const float* s, float* d, int len) { return ippsMulC_32f(s, k, d, len); }, product));
        EXPECT_TRUE(MatchesReference(
            pool,
            [k](const float* s, float* d, int len) {
                // The in-place form is fed by copying the window into d first, leaving the guards
                // as they are.
                std::copy(s, s + len, d);
                return ippsMulC_32f_I(k, d, len);
            },
            product));
    }
}

TEST(VectorArithmetic, ComplexMultiplyIsTheComplexProduct)
{
    const auto finite = FinitePool();
    std::vector<Ipp32fc> pool;
    // Consecutive finite values form the real and imaginary parts of each complex input.
    for (std::size_t i = 0; i + 1 < finite.size(); i += 2) {
        pool.push_back({finite[i], finite[i + 1]});
    }
    const auto inPlace = [](Ipp32fc val) {
        return [val](const Ipp32fc* s, Ipp32fc* d, int len) {
            std::copy(s, s + len, d);
            return ippsMulC_32fc_I(val, d, len);
        };
    };
    for (const Ipp32fc val : {Ipp32fc{0.5f, -2.0f}, Ipp32fc{-1.25f, 3.0f}}) {
        EXPECT_TRUE(MatchesReference(pool, inPlace(val), [val](const Ipp32fc& v) {
            // The result must equal std::complex<float> multiplication exactly, both parts.
            const std::complex<float> product = std::complex<float>(v.re, v.im) * std::complex<float>(val.re, val.im);
            return Ipp32fc{product.real(), product.imag()};
        }));
    }
    // A real constant (k, 0) scales both parts by k.
    std::vector<Ipp32fc> points = {{1.0f, -8.0f}, {4.0f, 2.0f}, {-3.5f, 0.25f}};
    // For example (4, 2) times (0.125, 0) gives (0.5, 0.25); every product here is exact in float,
    // so EXPECT_EQ can compare directly.
    ASSERT_EQ(ippsMulC_32fc_I({0.125f, 0.0f}, points.data(), 3), ippStsNoErr);
    const std::vector<std::pair<float, float>> expected = {{0.125f, -1.0f}, {0.5f, 0.25f}, {-0.4375f, 0.03125f}};
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].re, expected[i].first) << i;
        EXPECT_EQ(points[i].im, expected[i].second) << i;
    }
}

TEST(VectorArithmetic, AbsoluteValue)
{
    EXPECT_TRUE(MatchesReference(FloatPool(), ippsAbs_32f, [](float x) {
        // Only a set sign bit is flipped, so -0 becomes +0 and NaN is returned unchanged; Same
        // tells the zeros apart, so the function must clear the sign of -0 too.
        return std::isnan(x) ? x : (std::signbit(x) ? -x : x);
    }));
}

TEST(VectorThreshold, ValuesBeyondTheLevelBecomeTheLevel)
{
    const auto pool = FloatPool();
    for (const float level : {1.0f, -1.0f, 0.0f, 32767.0f}) {
        SCOPED_TRACE(::testing::Message() << "level " << level);
        EXPECT_TRUE(MatchesReference(
            pool, [level](const float* s, float* d, int len) { return ippsThreshold_GT_32f(s, d, len, level); },
            [level](float x) { return std::isnan(x) ? x : std::min(x, level); }));
        EXPECT_TRUE(MatchesReference(
            pool, [level](const float* s, float* d, int len) { return ippsThreshold_LT_32f(s, d, len, level); },
            [level](float x) { return std::isnan(x) ? x : std::max(x, level); }));
    }
    // A NaN level compares false with everything: nothing changes.
    const float src[3] = {-5.0f, 0.0f, 5.0f};
    float dst[3] = {};
    ASSERT_EQ(ippsThreshold_GT_32f(src, dst, 3, kNaN), ippStsNoErr);
    // The output must be an exact copy of the input.
    EXPECT_TRUE(std::equal(src, src + 3, dst));
}

// ---- extremes -------------------------------------------------------------------

namespace {

float Extreme(IppStatus (*fn)(const Ipp32f*, int, Ipp32f*), const std::vector<float>& v)
{
    float result = -1234.5f;
    EXPECT_EQ(fn(v.data(), static_cast<int>(v.size()), &result), ippStsNoErr);
    return result;
}

// Unlike Same, lets 0 and -0 match, since fmax and fmin may return either zero when given both.
bool SameValue(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

} // namespace

TEST(VectorExtremes, MatchTheFoldOfFmaxAndFminWhichPassOverNaN)
{
    const auto pool = FloatPool();
    std::mt19937 rng(3);
    for (const double nanShare : {0.0, 0.3, 0.9}) {
        std::bernoulli_distribution isNaN(nanShare);
        for (int len = 1; len <= kMaxLength; ++len) {
            // A window of len values starting at index len; each element becomes NaN with
            // probability nanShare.
            std::vector<float> v(pool.begin() + len, pool.begin() + 2 * len);
            for (float& x : v) {
                x = isNaN(rng) ? kNaN : x;
            }
            // Both folds start at NaN because fmax and fmin return the other operand when one is
            // NaN; the result stays NaN only if every element is NaN.
            float high = kNaN;
            float low = kNaN;
            for (const float x : v) {
                high = std::fmax(high, x);
                low = std::fmin(low, x);
            }
            EXPECT_TRUE(SameValue(Extreme(ippsMax_32f, v), high)) << "length " << len << ", NaN share " << nanShare;
            EXPECT_TRUE(SameValue(Extreme(ippsMin_32f, v), low)) << "length " << len << ", NaN share " << nanShare;
        }
    }
}

TEST(VectorExtremes, AreFoundAtEveryPosition)
{
    constexpr int kLength = 131;
    // The extreme is placed at each of 131 positions with a NaN just after it (index 0 when it is
    // last); the other values run from -48 to 48.
    for (int at = 0; at < kLength; ++at) {
        std::vector<float> v(kLength);
        for (int i = 0; i < kLength; ++i) {
            v[i] = static_cast<float>((i * 53) % 97) - 48.0f;
        }
        v[(at + 1) % kLength] = kNaN;
        v[at] = 1000.0f;
        EXPECT_EQ(Extreme(ippsMax_32f, v), 1000.0f) << "at " << at;
        v[at] = -1000.0f;
        EXPECT_EQ(Extreme(ippsMin_32f, v), -1000.0f) << "at " << at;
    }
}

TEST(VectorExtremes, InfinitiesAndVectorsOfNothingButNaN)
{
    struct Case {
        std::vector<float> values;
        float max;
        float min;
    };
    // A vector of nothing but NaN gives NaN; otherwise NaN is passed over, so {NaN, -inf} gives
    // -inf for both maximum and minimum.
    const Case cases[] = {
        {{kNaN}, kNaN, kNaN},
        {std::vector<float>(40, kNaN), kNaN, kNaN},
        {{kNaN, -kInf}, -kInf, -kInf},
        {{kInf, kNaN}, kInf, kInf},
        {{-kInf, kInf}, kInf, -kInf},
        {std::vector<float>(40, -kInf), -kInf, -kInf},
        {{-3.0f, 2.0f}, 2.0f, -3.0f},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(SameValue(Extreme(ippsMax_32f, c.values), c.max)) << c.values.size() << " values";
        EXPECT_TRUE(SameValue(Extreme(ippsMin_32f, c.values), c.min)) << c.values.size() << " values";
    }
}

// ---- copies and zero-fill ----------------------------------------------------------

TEST(VectorCopy, CopiesAndZeroFillTouchExactlyTheirLength)
{
    const auto floats = FloatPool();
    std::vector<Ipp32fc> points;
    for (std::size_t i = 0; i + 1 < floats.size(); i += 2) {
        points.push_back({floats[i], floats[i + 1]});
    }
    std::vector<Ipp16s> values;
    for (int i = 0; i < 300; ++i) {
        values.push_back(static_cast<Ipp16s>(i * 421 - 30000));
    }
    EXPECT_TRUE(MatchesReference(points, ippsCopy_32fc, [](const Ipp32fc& v) { return v; }));
    EXPECT_TRUE(MatchesReference(values, ippsCopy_16s, [](Ipp16s v) { return v; }));
    // The zero-fill ignores its source and must write zeros over exactly len elements, guards
    // untouched.
    EXPECT_TRUE(MatchesReference(
        points, [](const Ipp32fc*, Ipp32fc* d, int len) { return ippsZero_32fc(d, len); },
        [](const Ipp32fc&) { return Ipp32fc{0.0f, 0.0f}; }));
    EXPECT_TRUE(MatchesReference(
        values, [](const Ipp16s*, Ipp16s* d, int len) { return ippsZero_16s(d, len); }, [](Ipp16s) { return Ipp16s{0}; }));
}

TEST(VectorCopy, OverlappingBuffersCopyAsIfThroughATemporary)
{
    std::vector<Ipp16s> v = {1, 2, 3, 4, 5, 6};
    // Source and destination overlap: 1 to 5 move up one place, giving 1, 1, 2, 3, 4, 5 rather
    // than repeated ones; the second call copies 2, 3, 4, 5 down over the front.
    ASSERT_EQ(ippsCopy_16s(v.data(), v.data() + 1, 5), ippStsNoErr);
    EXPECT_EQ(v, (std::vector<Ipp16s>{1, 1, 2, 3, 4, 5}));
    ASSERT_EQ(ippsCopy_16s(v.data() + 2, v.data(), 4), ippStsNoErr);
    EXPECT_EQ(v, (std::vector<Ipp16s>{2, 3, 4, 5, 4, 5}));
}

TEST(VectorCopy, RealToComplexPairsTheParts)
{
    const auto pool = FloatPool();
    const std::vector<float> re(pool.begin(), pool.begin() + kMaxLength);
    const std::vector<float> im(pool.begin() + kMaxLength, pool.begin() + 2 * kMaxLength);
    struct Variant {
        const char* name;
        bool withRe;
        bool withIm;
    };
    // A null pointer for either part must make that part zero in every element.
    constexpr Variant variants[] = {{"both parts", true, true}, {"no real part", false, true}, {"no imaginary part", true, false}};
    for (const auto& variant : variants) {
        for (int len = 1; len <= kMaxLength; ++len) {
            // Output starts at the vector's first element, so only trailing guards are checked.
            std::vector<Ipp32fc> dst(len + kTrailingGuard, Guard<Ipp32fc>());
            ASSERT_EQ(ippsRealToCplx_32f(variant.withRe ? re.data() : nullptr, variant.withIm ? im.data() : nullptr,
                                         dst.data(), len),
                      ippStsNoErr);
            for (int i = 0; i < static_cast<int>(dst.size()); ++i) {
                const Ipp32fc expected = i < len ? Ipp32fc{variant.withRe ? re[i] : 0.0f, variant.withIm ? im[i] : 0.0f}
                                                 : Guard<Ipp32fc>();
                EXPECT_TRUE(Same(dst[i], expected)) << variant.name << ", length " << len << ", element " << i;
            }
        }
    }
}
