/*
 * Tests the static array routines of CKelvoArrayMath and ThrowOnVectorStatus. The routines covered
 * are scaling, copies that convert between types, zero fill, extremes, the finiteness check,
 * normalisation to 1, clamping and aligned allocation. Error cases run the call through CatchError
 * and compare the error code, the message text and the call-stack text, where each stack entry is
 * a name followed by a newline. Result cases build small vectors, run one routine, and compare
 * element by element, with AsPairs and SameFloats turning points and NaN-bearing floats into
 * comparable form. Allocation cases wrap each buffer in VectorBuffer and set the new handler and
 * raw allocator through test scopes around the calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "KelvoArrayMath.h"
#include "TestSupport.h"
#include "VectorAllocatorScopes.h"

using test::CatchError;
using test::ErrorPtr;
using test::ExpectError;
using test::Message;
using test::Stack;

namespace {

// Used both as inputs and as expected outputs; kNaN is only ever matched through std::isnan or
// SameFloats, since NaN compares unequal to itself.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Extreme counts: kIntMin is the int whose negation overflows, and doubling kIntMax overflows int.
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// Compared verbatim against Message(*e), so any change in the library's wording must be matched
// here.
constexpr const char* kNullData = "Null pointer to input data.";
constexpr const char* kInvalidCount = "Invalid number of input points.";
constexpr const char* kNoMemory = "Error allocating memory.";

// Buffers for the argument checks: the operations must reject the call before
// they would touch them.
float f[4];
// d also serves as the source of the double-to-float case in the count test, where n <= 0 means
// nothing may be read from it.
double d[4];
std::int16_t s[4];
Complex c[4];
IComplex ic[4];
// Typed null pointers pick one overload of each routine explicitly and tell the reader which one a
// case exercises.
constexpr float* kNoFloats = nullptr;
constexpr const double* kNoDoubles = nullptr;
constexpr std::int16_t* kNoShorts = nullptr;
constexpr Complex* kNoPoints = nullptr;
constexpr IComplex* kNoIPoints = nullptr;

using Points = std::vector<std::pair<float, float>>;

// Turns points into (I, Q) pairs, which std::vector and gtest can compare with == and print when a
// check fails.
Points AsPairs(const std::vector<Complex>& v)
{
    Points out;
    for (const auto& p : v) {
        out.emplace_back(p.I, p.Q);
    }
    return out;
}

// Equality in which NaN matches NaN, e.g. {kNaN, 1} equals {kNaN, 1}; because it uses ==, 0.0f and
// -0.0f also match, so the sign of a zero is not checked.
bool SameFloats(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) { return (std::isnan(x) && std::isnan(y)) || x == y; });
}

} // namespace

// ---- argument checks ------------------------------------------------------------

TEST(KelvoArrayMath, ArgumentErrorsNameTheOperationAndTestPointersFirst)
{
    struct Case {
        const char* what;
        void (*call)();
        const char* message;
        // Expected call-stack text: here only the routine's own name, with a trailing newline.
        const char* stack;
    };
    // A null pointer is reported even with a count of 0: pointers come first.
    const Case cases[] = {
        {"scale in place, null", [] { CKelvoArrayMath::ArrayScalarMult(kNoFloats, 2.0f, 0); }, kNullData, "CKelvoArrayMath::ArrayScalarMult\n"},
        {"scale in place, n 0", [] { CKelvoArrayMath::ArrayScalarMult(f, 2.0f, 0); }, kInvalidCount, "CKelvoArrayMath::ArrayScalarMult\n"},
        {"scale in place, n -1", [] { CKelvoArrayMath::ArrayScalarMult(f, 2.0f, -1); }, kInvalidCount, "CKelvoArrayMath::ArrayScalarMult\n"},
        {"scale, null src", [] { CKelvoArrayMath::ArrayScalarMult(kNoFloats, 2.0f, f, 0); }, kNullData, "CKelvoArrayMath::ArrayScalarMult\n"},
        {"scale, null dst", [] { CKelvoArrayMath::ArrayScalarMult(f, 2.0f, kNoFloats, 0); }, kNullData, "CKelvoArrayMath::ArrayScalarMult\n"},
        {"scale, n 0", [] { CKelvoArrayMath::ArrayScalarMult(f, 2.0f, f, 0); }, kInvalidCount, "CKelvoArrayMath::ArrayScalarMult\n"},
        {"scale points, null", [] { CKelvoArrayMath::ArrayScalarMult(kNoPoints, 2.0f, 0); }, kNullData, "CKelvoArrayMath::ArrayScalarMult\n"},
        {"scale points, n min", [] { CKelvoArrayMath::ArrayScalarMult(c, 2.0f, kIntMin); }, kInvalidCount, "CKelvoArrayMath::ArrayScalarMult\n"},
        {"copy points, null src", [] { CKelvoArrayMath::CopyArray(kNoPoints, c, 0); }, kNullData, "CKelvoArrayMath::CopyArray\n"},
        {"copy points, null dst", [] { CKelvoArrayMath::CopyArray(c, kNoPoints, 0); }, kNullData, "CKelvoArrayMath::CopyArray\n"},
        {"copy int points, null src", [] { CKelvoArrayMath::CopyArray(kNoIPoints, ic, 0); }, kNullData, "CKelvoArrayMath::CopyArray\n"},
        {"copy int points, null dst", [] { CKelvoArrayMath::CopyArray(ic, kNoIPoints, 0); }, kNullData, "CKelvoArrayMath::CopyArray\n"},
        {"16-bit to float, null src", [] { CKelvoArrayMath::CopyArray(kNoShorts, f, 0); }, kNullData, "CKelvoArrayMath::CopyArray\n"},
        {"16-bit to float, null dst", [] { CKelvoArrayMath::CopyArray(s, kNoFloats, 0); }, kNullData, "CKelvoArrayMath::CopyArray\n"},
        {"I and Q, null I", [] { CKelvoArrayMath::CopyArray(kNoFloats, f, c, 0); }, kNullData, "CKelvoArrayMath::CopyArray\n"},
        {"I and Q, null Q", [] { CKelvoArrayMath::CopyArray(f, kNoFloats, c, 0); }, kNullData, "CKelvoArrayMath::CopyArray\n"},
        {"I and Q, null dst", [] { CKelvoArrayMath::CopyArray(f, f, kNoPoints, 0); }, kNullData, "CKelvoArrayMath::CopyArray\n"},
        {"double to float, null src", [] { CKelvoArrayMath::CopyArray(kNoDoubles, f, 0); }, kNullData, "CKelvoArrayMath::CopyArray\n"},
        {"double to float, null dst", [] { CKelvoArrayMath::CopyArray(d, kNoFloats, 0); }, kNullData, "CKelvoArrayMath::CopyArray\n"},
        {"float to 16-bit, null src", [] { CKelvoArrayMath::CopyArray(kNoFloats, s, 0); }, kNullData, "CKelvoArrayMath::CopyArray\n"},
        {"float to 16-bit, null dst", [] { CKelvoArrayMath::CopyArray(f, kNoShorts, 0); }, kNullData, "CKelvoArrayMath::CopyArray\n"},
        {"zero points, null", [] { CKelvoArrayMath::ZeroFill(kNoPoints, 0); }, kNullData, "CKelvoArrayMath::ZeroFill\n"},
        {"zero int points, null", [] { CKelvoArrayMath::ZeroFill(kNoIPoints, -1); }, kNullData, "CKelvoArrayMath::ZeroFill\n"},
        {"max, null", [] { CKelvoArrayMath::FindMax(kNoFloats, 0); }, kNullData, "CKelvoArrayMath::FindMax\n"},
        {"max, n 0", [] { CKelvoArrayMath::FindMax(f, 0); }, kInvalidCount, "CKelvoArrayMath::FindMax\n"},
        {"min, null", [] { CKelvoArrayMath::FindMin(kNoFloats, 0); }, kNullData, "CKelvoArrayMath::FindMin\n"},
        {"min, n -5", [] { CKelvoArrayMath::FindMin(f, -5); }, kInvalidCount, "CKelvoArrayMath::FindMin\n"},
        {"max abs, null", [] { CKelvoArrayMath::FindMaxAbs(kNoFloats, 0); }, kNullData, "CKelvoArrayMath::FindMaxAbs\n"},
        {"max abs, n 0", [] { CKelvoArrayMath::FindMaxAbs(f, 0); }, kInvalidCount, "CKelvoArrayMath::FindMaxAbs\n"},
        {"all finite, null", [] { CKelvoArrayMath::AllFinite(kNoFloats, 0); }, kNullData, "CKelvoArrayMath::AllFinite\n"},
        {"all finite, n 0", [] { CKelvoArrayMath::AllFinite(f, 0); }, kInvalidCount, "CKelvoArrayMath::AllFinite\n"},
        {"normalise, null", [] { CKelvoArrayMath::NormalizeToOne(kNoFloats, 0); }, kNullData, "CKelvoArrayMath::NormalizeToOne\n"},
        {"normalise, n 0", [] { CKelvoArrayMath::NormalizeToOne(f, 0); }, kInvalidCount, "CKelvoArrayMath::NormalizeToOne\n"},
        {"normalise points, null", [] { CKelvoArrayMath::NormalizeToOne(kNoPoints, 0); }, kNullData, "CKelvoArrayMath::NormalizeToOne\n"},
        {"normalise points, n -1", [] { CKelvoArrayMath::NormalizeToOne(c, -1); }, kInvalidCount, "CKelvoArrayMath::NormalizeToOne\n"},
        {"limit max, null src", [] { CKelvoArrayMath::LimitMaxValue(kNoFloats, 1.0f, f, 0); }, kNullData, "CKelvoArrayMath::LimitMaxValue\n"},
        {"limit max, null dst", [] { CKelvoArrayMath::LimitMaxValue(f, 1.0f, kNoFloats, 0); }, kNullData, "CKelvoArrayMath::LimitMaxValue\n"},
        {"limit max, n 0", [] { CKelvoArrayMath::LimitMaxValue(f, 1.0f, f, 0); }, kInvalidCount, "CKelvoArrayMath::LimitMaxValue\n"},
        {"limit min, null src", [] { CKelvoArrayMath::LimitMinValue(kNoFloats, 1.0f, f, 0); }, kNullData, "CKelvoArrayMath::LimitMinValue\n"},
        {"limit min, null dst", [] { CKelvoArrayMath::LimitMinValue(f, 1.0f, kNoFloats, 0); }, kNullData, "CKelvoArrayMath::LimitMinValue\n"},
        {"limit min, n 0", [] { CKelvoArrayMath::LimitMinValue(f, 1.0f, f, 0); }, kInvalidCount, "CKelvoArrayMath::LimitMinValue\n"},
    };
    // Each case must throw an error. A null pointer wins over a bad count, as in
    // ZeroFill(kNoIPoints, -1), which reports the null data.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorPtr e = CatchError(c.call);
        // ASSERT returns from the whole test, so the remaining cases are skipped rather than
        // dereferencing a null e.
        ASSERT_NE(e, nullptr);
        // Argument errors carry ErrorNone as their code; only the message tells a null pointer
        // from a bad count.
        EXPECT_EQ(e->GetErrorCode(), ErrorNone);
        EXPECT_EQ(Message(*e), c.message);
        EXPECT_EQ(Stack(*e), c.stack);
    }
}

// Unlike scaling and the extremes, which reject n 0, the copies and ZeroFill treat any count below
// 1 as nothing to do: no error and no write.
TEST(KelvoArrayMath, CopyAndZeroFillWithACountBelowOneTouchNothing)
{
    using Call = void (*)(int n, std::vector<float>& fl, std::vector<std::int16_t>& sh, std::vector<Complex>& pt,
                          std::vector<IComplex>& ipt);
    // Captureless generic lambdas convert to the Call function pointer. Each lambda takes every
    // buffer and uses only those its overload needs. A destination of data() + 1 leaves room for
    // one element, but with n <= 0 none moves.
    const std::pair<const char*, Call> cases[] = {
        {"points", [](int n, auto&, auto&, auto& pt, auto&) { CKelvoArrayMath::CopyArray(pt.data(), pt.data() + 1, n); }},
        {"int points", [](int n, auto&, auto&, auto&, auto& ipt) { CKelvoArrayMath::CopyArray(ipt.data(), ipt.data() + 1, n); }},
        {"16-bit to float", [](int n, auto& fl, auto& sh, auto&, auto&) { CKelvoArrayMath::CopyArray(sh.data(), fl.data(), n); }},
        {"I and Q", [](int n, auto& fl, auto&, auto& pt, auto&) { CKelvoArrayMath::CopyArray(fl.data(), fl.data(), pt.data(), n); }},
        {"double to float", [](int n, auto& fl, auto&, auto&, auto&) { CKelvoArrayMath::CopyArray(d, fl.data(), n); }},
        {"float to 16-bit", [](int n, auto& fl, auto& sh, auto&, auto&) { CKelvoArrayMath::CopyArray(fl.data(), sh.data(), n); }},
        {"zero points", [](int n, auto&, auto&, auto& pt, auto&) { CKelvoArrayMath::ZeroFill(pt.data(), n); }},
        {"zero int points", [](int n, auto&, auto&, auto&, auto& ipt) { CKelvoArrayMath::ZeroFill(ipt.data(), n); }},
    };
    for (const auto& entry : cases) {
        const Call call = entry.second;
        // 0, -1 and kIntMin cover the zero, the plain negative and the most negative count.
        for (const int n : {0, -1, kIntMin}) {
            SCOPED_TRACE(::testing::Message() << entry.first << ", n " << n);
            // Fresh buffers each round, so a stray write in one case is seen in that case and not
            // carried into the next.
            std::vector<float> fl = {9.5f, 8.5f};
            std::vector<std::int16_t> sh = {7, 6};
            std::vector<Complex> pt = {{5, 4}, {3, 2}};
            std::vector<IComplex> ipt = {{1, -1}, {2, -2}};
            // CatchError yields null when the call threw nothing.
            EXPECT_EQ(CatchError([&] { call(n, fl, sh, pt, ipt); }), nullptr);
            EXPECT_EQ(fl, (std::vector<float>{9.5f, 8.5f}));
            EXPECT_EQ(sh, (std::vector<std::int16_t>{7, 6}));
            EXPECT_EQ(AsPairs(pt), (Points{{5, 4}, {3, 2}}));
            EXPECT_EQ(ipt[0].I, 1);
            EXPECT_EQ(ipt[1].Q, -2);
        }
    }
}

// ---- results --------------------------------------------------------------------

TEST(KelvoArrayMath, ScalingCopyingAndZeroFill)
{
    // In-place scaling: 1 * 4 = 4, -2 * 4 = -8, 0.5 * 4 = 2.
    std::vector<float> v = {1.0f, -2.0f, 0.5f};
    CKelvoArrayMath::ArrayScalarMult(v.data(), 4.0f, 3);
    EXPECT_EQ(v, (std::vector<float>{4.0f, -8.0f, 2.0f}));

    std::vector<float> out(3);
    CKelvoArrayMath::ArrayScalarMult(v.data(), -0.5f, out.data(), 3);
    EXPECT_EQ(out, (std::vector<float>{-2.0f, 4.0f, -1.0f}));
    EXPECT_EQ(v, (std::vector<float>{4.0f, -8.0f, 2.0f}));

    std::vector<Complex> pts = {{1.0f, -8.0f}, {4.0f, 2.0f}};
    // A point scale multiplies both components: {1, -8} * 0.5 = {0.5, -4}.
    CKelvoArrayMath::ArrayScalarMult(pts.data(), 0.5f, 2);
    EXPECT_EQ(AsPairs(pts), (Points{{0.5f, -4.0f}, {2.0f, 1.0f}}));

    std::vector<Complex> ptsCopy(2);
    CKelvoArrayMath::CopyArray(pts.data(), ptsCopy.data(), 2);
    EXPECT_EQ(AsPairs(ptsCopy), AsPairs(pts));

    const std::vector<IComplex> ipts = {{-32768, 32767}, {5, -6}};
    std::vector<IComplex> iptsCopy(2);
    CKelvoArrayMath::CopyArray(ipts.data(), iptsCopy.data(), 2);
    // memcmp compares the two IComplex elements as raw bytes, including the extreme values -32768
    // and 32767.
    EXPECT_EQ(std::memcmp(ipts.data(), iptsCopy.data(), sizeof(IComplex) * 2), 0);

    const std::vector<std::int16_t> shorts = {-32768, -1, 0, 32767};
    std::vector<float> widened(4);
    // Every 16-bit integer is exactly representable in float, so exact equality is expected.
    CKelvoArrayMath::CopyArray(shorts.data(), widened.data(), 4);
    EXPECT_EQ(widened, (std::vector<float>{-32768.0f, -1.0f, 0.0f, 32767.0f}));

    const std::vector<float> I = {1.0f, 2.0f, 3.0f};
    const std::vector<float> Q = {-1.0f, -2.0f, -3.0f};
    std::vector<Complex> paired(3);
    CKelvoArrayMath::CopyArray(I.data(), Q.data(), paired.data(), 3);
    EXPECT_EQ(AsPairs(paired), (Points{{1, -1}, {2, -2}, {3, -3}}));

    const std::vector<double> doubles = {0.1, -1e300, 2.5};
    std::vector<float> narrowed(3);
    // 0.1 becomes the float 0.1f under round-to-nearest, and -1e300, beyond the float range, is
    // expected to become -infinity.
    CKelvoArrayMath::CopyArray(doubles.data(), narrowed.data(), 3);
    EXPECT_EQ(narrowed, (std::vector<float>{0.1f, -kInf, 2.5f}));

    // The count is in points, so 2 clears two whole points and leaves the third {3, -3}.
    CKelvoArrayMath::ZeroFill(paired.data(), 2);
    EXPECT_EQ(AsPairs(paired), (Points{{0, 0}, {0, 0}, {3, -3}}));
    CKelvoArrayMath::ZeroFill(iptsCopy.data(), 1);
    EXPECT_EQ(iptsCopy[0].I, 0);
    EXPECT_EQ(iptsCopy[0].Q, 0);
    EXPECT_EQ(iptsCopy[1].I, 5);
}

TEST(KelvoArrayMath, FloatToShortRoundsHalvesToEvenAndSaturates)
{
    struct Case {
        float in;
        std::int16_t out;
    };
    // 1.5 and 2.5 both give 2 and -1.5 gives -2 (ties to even). 32767.5 would round to 32768 and
    // saturates to 32767; -32767.5 ties to the even -32768. Infinities saturate, NaN gives 0, and
    // 1e-45f rounds to 0.
    constexpr Case cases[] = {
        {2.7f, 3},  {-2.7f, -3},     {-1e5f, -32768}, {1e9f, 32767},  {0.5f, 0},         {1.5f, 2},
        {2.5f, 2},  {-0.5f, 0},      {-1.5f, -2},     {kInf, 32767},  {-kInf, -32768},   {kNaN, 0},
        {32767.5f, 32767}, {-32768.5f, -32768}, {-32767.5f, -32768}, {1e-45f, 0},
    };
    std::vector<float> in;
    std::vector<std::int16_t> expected;
    for (const auto& c : cases) {
        in.push_back(c.in);
        expected.push_back(c.out);
    }
    // Prefilled with 99, so an element the conversion skips shows as 99 instead of matching by
    // chance.
    std::vector<std::int16_t> out(in.size(), 99);
    CKelvoArrayMath::CopyArray(in.data(), out.data(), static_cast<int>(in.size()));
    EXPECT_EQ(out, expected);
}

TEST(KelvoArrayMath, ExtremesAndLimits)
{
    std::vector<float> v = {-3.0f, 2.0f};
    // The magnitude is returned (3 from -3) and the input is left unsigned as it was.
    EXPECT_EQ(CKelvoArrayMath::FindMaxAbs(v.data(), 2), 3.0f);
    EXPECT_EQ(v, (std::vector<float>{-3.0f, 2.0f}));
    EXPECT_EQ(CKelvoArrayMath::FindMax(v.data(), 2), 2.0f);
    EXPECT_EQ(CKelvoArrayMath::FindMin(v.data(), 2), -3.0f);

    // The peak of n points measured over their 2 n floats.
    std::vector<Complex> pts = {{0.5f, -7.0f}, {6.0f, 1.0f}};
    // The two points are read as four floats I, Q, I, Q; the peak 7 comes from the Q of the first
    // point.
    EXPECT_EQ(CKelvoArrayMath::FindMaxAbs(reinterpret_cast<const float*>(pts.data()), 4), 7.0f);

    // NaN values are passed over.
    const std::vector<float> withNaN = {kNaN, -5.0f, kNaN, 4.0f};
    EXPECT_EQ(CKelvoArrayMath::FindMax(withNaN.data(), 4), 4.0f);
    EXPECT_EQ(CKelvoArrayMath::FindMin(withNaN.data(), 4), -5.0f);
    EXPECT_EQ(CKelvoArrayMath::FindMaxAbs(withNaN.data(), 4), 5.0f);
    // With n 1 only the NaN is seen, and FindMax then returns NaN.
    EXPECT_TRUE(std::isnan(CKelvoArrayMath::FindMax(withNaN.data(), 1)));

    // Long inputs are measured a block at a time: the largest magnitude is
    // found in whichever block holds it, NaN values are passed over across
    // blocks, and only an input of nothing but NaN values gives NaN.
    constexpr int kLong = 3 * 65536 + 5;
    // kLong is three stretches of 65536 values plus 5 more. The cases place values at index 7, at
    // 65535 and 2 * 65536, and at the last index.
    struct LongCase {
        const char* what;
        std::vector<std::pair<int, float>> values; // index and value; the rest 0.25
        int nanUpTo;                               // indexes below this are NaN
        float expected;
    };
    // In the infinity case, indexes below kLong - 3 are NaN and kLong - 2 holds -inf. The
    // remaining kLong - 3 and kLong - 1 stay 0.25, so the result is +inf.
    const LongCase cases[] = {
        {"in the first block", {{7, -9.0f}}, 0, 9.0f},
        {"in the last, partial block", {{kLong - 1, -9.0f}, {100, 8.0f}}, 0, 9.0f},
        {"at a block's first value", {{2 * 65536, 9.0f}, {65535, -8.0f}}, 0, 9.0f},
        {"after a first block of NaN values", {{65536 + 3, -2.0f}}, 65536, 2.0f},
        {"an infinity among NaN values", {{kLong - 2, -kInf}}, kLong - 3, kInf},
        {"NaN values only", {}, kLong, kNaN},
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> values(kLong, 0.25f);
        // The NaN run is written first and the chosen values afterwards, so a listed value
        // overrides whatever fill it falls on.
        std::fill_n(values.begin(), static_cast<std::size_t>(c.nanUpTo), kNaN);
        for (const auto& [at, value] : c.values) {
            values[static_cast<std::size_t>(at)] = value;
        }
        const float got = CKelvoArrayMath::FindMaxAbs(values.data(), kLong);
        // A NaN result can only be recognised by std::isnan, since got == kNaN is always false.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(got)) << got;
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }

    const std::vector<float> high = {0.5f, 1.5f};
    std::vector<float> limited(2);
    // Values above the limit become the limit: 1.5 becomes 1, while 0.5 stays. The same output
    // buffer is reused below for the lower clamp, where -2 becomes -1.
    CKelvoArrayMath::LimitMaxValue(high.data(), 1.0f, limited.data(), 2);
    EXPECT_EQ(limited, (std::vector<float>{0.5f, 1.0f}));
    const std::vector<float> low = {-2.0f, 0.0f};
    CKelvoArrayMath::LimitMinValue(low.data(), -1.0f, limited.data(), 2);
    EXPECT_EQ(limited, (std::vector<float>{-1.0f, 0.0f}));
}

// Every kind of value that is no number is found wherever it stands: in the
// packed part of the loop or in its tail, first or last. The extremes of the
// finite floats are numbers.
TEST(KelvoArrayMath, AllFiniteFindsAnInfinityOrNaNAnywhere)
{
    const float signallingNaN = std::numeric_limits<float>::signaling_NaN();
    // A negative NaN and a signalling NaN cover NaN bit patterns other than the default quiet one.
    const float negativeNaN = std::copysign(kNaN, -1.0f);
    // The finite list holds both signed zeros, the largest normal (FLT_MAX), the smallest
    // subnormal (FLT_TRUE_MIN) and the smallest normal negated (-FLT_MIN).
    const float finite[] = {0.0f, -0.0f, 1.0f, FLT_MAX, -FLT_MAX, FLT_TRUE_MIN, -FLT_MIN};
    const float notFinite[] = {kInf, -kInf, kNaN, negativeNaN, signallingNaN};
    // Counts from 1 to 67, just below, at and just above 4, 8 and 16, plus 33 and 67.
    for (const int n : {1, 3, 4, 7, 8, 15, 16, 17, 33, 67}) {
        std::vector<float> v(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            // The finite values repeat cyclically, so every count of 7 or more holds each finite
            // kind.
            v[static_cast<std::size_t>(k)] = finite[k % std::size(finite)];
        }
        EXPECT_TRUE(CKelvoArrayMath::AllFinite(v.data(), n)) << n;
        for (const float bad : notFinite) {
            for (int at = 0; at < n; ++at) {
                // One copy per bad value per index: for n 67 that is 67 * 5 calls, each with
                // exactly one non-finite value.
                std::vector<float> spoiled = v;
                spoiled[static_cast<std::size_t>(at)] = bad;
                EXPECT_FALSE(CKelvoArrayMath::AllFinite(spoiled.data(), n)) << bad << " at " << at << " of " << n;
            }
        }
    }
}

TEST(KelvoArrayMath, NormalizeToOneOfFloats)
{
    // denorm_min is the smallest positive subnormal, whose reciprocal overflows float.
    const float tiny = std::numeric_limits<float>::denorm_min();
    struct Case {
        const char* what;
        std::vector<float> in;
        std::vector<float> out;
    };
    // Each value is divided by the largest magnitude and keeps its sign. For example, {-4, 2} has
    // peak 4 and gives {-1, 0.5}.
    const Case cases[] = {
        {"negative peak", {-4.0f, 2.0f}, {-1.0f, 0.5f}},
        {"positive peak", {0.25f, -0.125f, 0.5f}, {0.5f, -0.25f, 1.0f}},
        {"all zero: left as it is", {0.0f, 0.0f, -0.0f}, {0.0f, 0.0f, -0.0f}},
        {"an infinity: left as it is", {1.0f, -kInf, 2.0f}, {1.0f, -kInf, 2.0f}},
        {"nothing but NaN: left as it is", {kNaN, kNaN}, {kNaN, kNaN}},
        {"NaN among numbers: the numbers scaled", {kNaN, -8.0f, 2.0f, kNaN}, {kNaN, -1.0f, 0.25f, kNaN}},
        {"peak whose reciprocal overflows: scaled to 1 all the same", {tiny, -tiny}, {1.0f, -1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> v = c.in;
        CKelvoArrayMath::NormalizeToOne(v.data(), static_cast<int>(v.size()));
        EXPECT_TRUE(SameFloats(v, c.out));
    }
    // 1 / FLT_MAX is about 2.94e-39, below FLT_MIN and so subnormal with fewer bits, which is why
    // these results are only checked to within 1e-5.
    std::vector<float> huge = {FLT_MAX, -FLT_MAX / 2};
    CKelvoArrayMath::NormalizeToOne(huge.data(), 2);
    EXPECT_NEAR(huge[0], 1.0f, 1e-5f);
    EXPECT_NEAR(huge[1], -0.5f, 1e-5f);
}

// 1 / m stays the single-precision reciprocal wherever that is finite; below
// that, it is split into an exact power-of-two raise and a finite factor
// whose product with m is 1.
TEST(KelvoArrayMath, ReciprocalOfIsSplitOnlyWhereTheSingleOneOverflows)
{
    // 2^64 is an exact power of two in float, so multiplying by it loses no bits.
    const float raise = std::ldexp(1.0f, 64);
    // The list mixes values whose single reciprocal is finite (down to 1e-38, whose reciprocal is
    // 1e38) with ones whose reciprocal overflows (1e-39, 1e-44, FLT_TRUE_MIN).
    const float cases[] = {1.0f,    -0.75f,  3.0f,   FLT_MAX, FLT_MIN, 1e-30f,  3.9e-34f,
                           2.94e-39f, 1e-35f, 1e-38f, 1e-39f,  -1e-39f, 1e-44f, FLT_TRUE_MIN};
    for (const float m : cases) {
        SCOPED_TRACE(m);
        const auto r = CKelvoArrayMath::ReciprocalOf(m);
        ASSERT_TRUE(r.has_value());
        // The branch follows 1.0f / m computed here, so each value, including ones near 2.94e-39,
        // takes whichever side the float arithmetic puts it on.
        if (std::isfinite(1.0f / m)) {
            EXPECT_EQ(r->raise, 1.0f);
            EXPECT_EQ(r->k, 1.0f / m);
            continue;
        }
        EXPECT_EQ(r->raise, raise);
        EXPECT_TRUE(std::isfinite(r->k));
        // For example, m = 1e-39: m * 2^64 is about 1.84e-20, k is about 5.42e19, and the product
        // is 1 within FLT_EPSILON.
        EXPECT_NEAR(m * r->raise * r->k, 1.0f, FLT_EPSILON);
    }
    // Zero of either sign, the infinities and NaN give no value at all.
    for (const float m : {0.0f, -0.0f, kInf, -kInf, kNaN}) {
        EXPECT_FALSE(CKelvoArrayMath::ReciprocalOf(m).has_value()) << m;
    }
}

// A signal is brought to 1 alike at any size: a tiny one gives exactly what
// the same signal 2^64 times larger (an exact raise) gives, its largest value
// becomes +-1 (as near as single precision takes it) and every value keeps
// its proportion.
TEST(KelvoArrayMath, NormalizeToOneScalesTinySignalsLikeLargerOnes)
{
    const float raise = std::ldexp(1.0f, 64);
    for (const float peak : {0.75f, 1e-30f, 3.9e-34f, 1e-35f, 1e-38f, 1e-39f, 1e-44f, FLT_TRUE_MIN}) {
        SCOPED_TRACE(peak);
        // The peak stands at index 1 as -peak; the others are fractions of it. At FLT_TRUE_MIN
        // these fractions round: peak / 3 and peak / 2 become 0, and peak * 0.9 becomes
        // FLT_TRUE_MIN.
        const std::vector<float> tiny = {peak / 3.0f, -peak, peak / 2.0f, 0.0f, peak * 0.9f, -peak / 7.0f};
        std::vector<float> larger;
        for (const float v : tiny) {
            // Multiplying by 2^64 is exact for these sizes, so larger holds precisely the same
            // signal.
            larger.push_back(v * raise);
        }
        std::vector<float> got = tiny;
        CKelvoArrayMath::NormalizeToOne(got.data(), static_cast<int>(got.size()));
        CKelvoArrayMath::NormalizeToOne(larger.data(), static_cast<int>(larger.size()));
        // SameFloats demands exact equality, so the tiny path must produce bit for bit the result
        // of the larger path.
        EXPECT_TRUE(SameFloats(got, larger));
        EXPECT_FLOAT_EQ(got[1], -1.0f);
        for (std::size_t k = 0; k < got.size(); ++k) {
            // The ratio uses the stored tiny values, so rounding done when tiny was built does not
            // count against the result.
            EXPECT_NEAR(got[k], static_cast<double>(tiny[k]) / static_cast<double>(peak), 2 * FLT_EPSILON);
        }

        // Consecutive values are paired into points, which puts -peak at points[0].Q.
        std::vector<Complex> points = {{tiny[0], tiny[1]}, {tiny[2], tiny[3]}, {tiny[4], tiny[5]}};
        std::vector<Complex> largerPoints;
        for (const Complex& p : points) {
            largerPoints.push_back({p.I * raise, p.Q * raise});
        }
        CKelvoArrayMath::NormalizeToOne(points.data(), 3);
        CKelvoArrayMath::NormalizeToOne(largerPoints.data(), 3);
        EXPECT_EQ(AsPairs(points), AsPairs(largerPoints));
        EXPECT_FLOAT_EQ(points[0].Q, -1.0f);
    }
}

TEST(KelvoArrayMath, NormalizeToOneOfPointsUsesTheLargestSingleComponent)
{
    struct Case {
        const char* what;
        Points in;
        Points out;
    };
    const Case cases[] = {
        {"peak in Q", {{1, -8}, {4, 2}}, {{0.125f, -1}, {0.5f, 0.25f}}},
        {"peak in I", {{-2, 1}, {0.5f, -1}}, {{-1, 0.5f}, {0.25f, -0.5f}}},
        {"all zero: left as it is", {{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}},
        // NaN values are passed over when the peak is sought; the complex
        // product then makes both parts of a point with a NaN part NaN.
        {"NaN in the first point", {{kNaN, 1}, {4, -2}}, {{kNaN, kNaN}, {1, -0.5f}}},
        {"I all NaN: the scale comes from Q", {{kNaN, 2}, {kNaN, -0.5f}, {kNaN, 0}}, {{kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Complex> v;
        for (const auto& [i, q] : c.in) {
            v.push_back({i, q});
        }
        CKelvoArrayMath::NormalizeToOne(v.data(), static_cast<int>(v.size()));
        for (std::size_t k = 0; k < v.size(); ++k) {
            // Each point is compared separately so that a failure names the point.
            EXPECT_TRUE(SameFloats({v[k].I, v[k].Q}, {c.out[k].first, c.out[k].second})) << "point " << k;
        }
    }

    // Points with an infinite component stay exactly as they were: no NaN
    // from infinity times zero.
    std::vector<Complex> inf = {{kInf, 0}, {1, 2}};
    CKelvoArrayMath::NormalizeToOne(inf.data(), 2);
    EXPECT_EQ(AsPairs(inf), (Points{{kInf, 0}, {1, 2}}));

    // The one pass over the points works in blocks: the peak is found in any
    // position and in either component.
    constexpr int kCount = 37;
    for (int at = 0; at < 2 * kCount; ++at) {
        std::vector<Complex> v(kCount);
        for (int k = 0; k < kCount; ++k) {
            // Base values lie in -2..2 and 0..2, so the placed 8 is always the unique peak and
            // becomes +-1.
            v[k] = {static_cast<float>(k % 5) - 2.0f, static_cast<float>(k % 3)};
        }
        float& peak = at % 2 == 0 ? v[at / 2].I : v[at / 2].Q;
        const float sign = at % 3 == 0 ? 1.0f : -1.0f;
        peak = 8.0f * sign;
        CKelvoArrayMath::NormalizeToOne(v.data(), kCount);
        EXPECT_EQ(peak, sign) << "peak at " << at;
        // The next point's I (wrapping to point 0) must be its base value / 8. For example, at 5
        // makes v[2].Q -1 and checks v[3].I == 1 / 8 = 0.125.
        EXPECT_EQ(v[(at / 2 + 1) % kCount].I, (static_cast<float>(((at / 2 + 1) % kCount) % 5) - 2.0f) / 8.0f);
    }
}

// ---- allocation -------------------------------------------------------------------

TEST(KelvoArrayMath, AllocationsAreAlignedAndOwnedByVectorBuffers)
{
    // 33 is an odd count, checked both for 64-byte alignment and for the whole extent being
    // writable.
    VectorBuffer<Complex> points(CKelvoArrayMath::AllocComplex(33));
    VectorBuffer<float> floats(CKelvoArrayMath::AllocFloat(33));
    VectorBuffer<std::int16_t> shorts(CKelvoArrayMath::AllocShortInt(33));
    VectorBuffer<IComplex> ipoints(CKelvoArrayMath::AllocIComplex(33));
    for (const void* p : {static_cast<const void*>(points.get()), static_cast<const void*>(floats.get()),
                          static_cast<const void*>(shorts.get()), static_cast<const void*>(ipoints.get())}) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
    }
    // Each buffer holds its whole count (AddressSanitizer checks the extent).
    CKelvoArrayMath::ZeroFill(points.get(), 33);
    CKelvoArrayMath::ZeroFill(ipoints.get(), 33);
    std::memset(floats.get(), 0, 33 * sizeof(float));
    std::memset(shorts.get(), 0, 33 * sizeof(std::int16_t));

    float* released = CKelvoArrayMath::AllocFloat(5);
    // An allocation is returned through Free, and Free(nullptr) must pass without raising an
    // error.
    CKelvoArrayMath::Free(released);
    CKelvoArrayMath::Free(nullptr);
}

TEST(KelvoArrayMath, CountsTheLibraryRefusesRaiseTheAllocationErrorWithTheIdiomsName)
{
    // Even with the process's handler installed: the library's null for a
    // refused count is not a failure of the heap.
    test::NewHandlerScope handler(ThrowMemoryError);
    // Counts of 0 and below, and counts whose byte size is too large, must raise
    // ErrorAllocatingMemory with the routine's name. For float, 0x20000000 * 4 bytes = 2^31 bytes.
    struct Case {
        const char* what;
        void (*call)();
        const char* stack;
    };
    const Case cases[] = {
        {"complex 0", [] { VectorBuffer<Complex>(CKelvoArrayMath::AllocComplex(0)); }, "CKelvoArrayMath::AllocComplex\n"},
        {"complex -1", [] { VectorBuffer<Complex>(CKelvoArrayMath::AllocComplex(-1)); }, "CKelvoArrayMath::AllocComplex\n"},
        {"complex 2 GiB", [] { VectorBuffer<Complex>(CKelvoArrayMath::AllocComplex(0x10000000)); }, "CKelvoArrayMath::AllocComplex\n"},
        {"float 0", [] { VectorBuffer<float>(CKelvoArrayMath::AllocFloat(0)); }, "CKelvoArrayMath::AllocFloat\n"},
        {"float 2 GiB", [] { VectorBuffer<float>(CKelvoArrayMath::AllocFloat(0x20000000)); }, "CKelvoArrayMath::AllocFloat\n"},
        {"short 0", [] { VectorBuffer<std::int16_t>(CKelvoArrayMath::AllocShortInt(0)); }, "CKelvoArrayMath::AllocShortInt\n"},
        {"short 2 GiB", [] { VectorBuffer<std::int16_t>(CKelvoArrayMath::AllocShortInt(0x40000000)); }, "CKelvoArrayMath::AllocShortInt\n"},
        {"int complex 0", [] { VectorBuffer<IComplex>(CKelvoArrayMath::AllocIComplex(0)); }, "CKelvoArrayMath::AllocIComplex\n"},
        {"int complex 2 GiB", [] { VectorBuffer<IComplex>(CKelvoArrayMath::AllocIComplex(0x20000000)); }, "CKelvoArrayMath::AllocIComplex\n"},
        {"int complex, 2 n beyond int", [] { VectorBuffer<IComplex>(CKelvoArrayMath::AllocIComplex(kIntMax)); }, "CKelvoArrayMath::AllocIComplex\n"},
        {"int complex, most negative", [] { VectorBuffer<IComplex>(CKelvoArrayMath::AllocIComplex(kIntMin)); }, "CKelvoArrayMath::AllocIComplex\n"},
    };
    // The stack names only the allocation routine, so the error comes from the idiom's null check
    // and not from the installed handler.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorPtr e = CatchError(c.call);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetErrorCode(), ErrorAllocatingMemory);
        EXPECT_EQ(Message(*e), kNoMemory);
        EXPECT_EQ(Stack(*e), c.stack);
    }
}

TEST(KelvoArrayMath, AFailingHeapIsReportedByTheNewHandlerOrElseByTheIdiom)
{
    // The raw allocator scope makes every heap request fail for the rest of the test.
    test::RawAllocatorScope heap(test::ExhaustedHeap);
    {
        // No handler: the library yields null and the idiom names itself.
        test::NewHandlerScope none(nullptr);
        ExpectError([] { VectorBuffer<float>(CKelvoArrayMath::AllocFloat(10)); }, kNoMemory, "CKelvoArrayMath::AllocFloat\n");
        ExpectError([] { VectorBuffer<Complex>(CKelvoArrayMath::AllocComplex(10)); }, kNoMemory, "CKelvoArrayMath::AllocComplex\n");
        ExpectError([] { VectorBuffer<IComplex>(CKelvoArrayMath::AllocIComplex(10)); }, kNoMemory, "CKelvoArrayMath::AllocIComplex\n");
        ExpectError([] { VectorBuffer<std::int16_t>(CKelvoArrayMath::AllocShortInt(10)); }, kNoMemory, "CKelvoArrayMath::AllocShortInt\n");
        // FindMaxAbs's handler appends its name after the idiom's.
        const float v[2] = {-3.0f, 2.0f};
        // The expected stack shows FindMaxAbs allocating through AllocFloat even for two values.
        ExpectError([&] { CKelvoArrayMath::FindMaxAbs(v, 2); }, kNoMemory,
                    "CKelvoArrayMath::AllocFloat\nCKelvoArrayMath::FindMaxAbs\n");
    }
    {
        // The process's handler raises the error before the idiom sees a null.
        test::NewHandlerScope installed(ThrowMemoryError);
        ErrorPtr e = CatchError([] { VectorBuffer<float>(CKelvoArrayMath::AllocFloat(10)); });
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetErrorCode(), ErrorAllocatingMemory);
        EXPECT_EQ(Message(*e), kNoMemory);
        // The handler's error carries no call stack, unlike the idiom's error in the block above.
        EXPECT_EQ(e->GetCallStack(), nullptr);
        const float v[2] = {-3.0f, 2.0f};
        // Since the handler's error starts with no stack, FindMaxAbs's name is its only entry
        // here.
        ExpectError([&] { CKelvoArrayMath::FindMaxAbs(v, 2); }, kNoMemory, "CKelvoArrayMath::FindMaxAbs\n");
    }
}

// ---- library status ---------------------------------------------------------------

TEST(KelvoArrayMath, AnyNonZeroLibraryStatusIsAMathLibraryError)
{
    struct Case {
        IppStatus status;
        const char* location;
        const char* stack; // null: no error expected
    };
    // A zero status raises nothing; a positive status raises like a negative one. With a null
    // location, the expected stack text is "<null>", as Stack renders it.
    const Case cases[] = {
        {ippStsNoErr, "CKelvoArrayMath::CopyArray", nullptr},
        {ippStsNullPtrErr, "CKelvoArrayMath::CopyArray", "CKelvoArrayMath::CopyArray\n"},
        {ippStsSizeErr, "CKelvoArrayMath::ZeroFill", "CKelvoArrayMath::ZeroFill\n"},
        {3, "CKelvoArrayMath::FindMax", "CKelvoArrayMath::FindMax\n"}, // a warning
        {ippStsMemAllocErr, nullptr, "<null>"},                        // the caller's handler names it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << c.status);
        ErrorPtr e = CatchError([&] { ThrowOnVectorStatus(c.status, c.location); });
        if (c.stack == nullptr) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        // Every raising status maps to ErrorMathLibrary with one fixed message, whatever the
        // status value.
        EXPECT_EQ(e->GetErrorCode(), ErrorMathLibrary);
        EXPECT_EQ(Message(*e), "Error in Intel math library routine.");
        EXPECT_EQ(Stack(*e), c.stack);
    }
}
