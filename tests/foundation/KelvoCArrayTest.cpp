#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "KelvoCArrayTD.h"
#include "KelvoCIArray.h"
#include "TestSupport.h"

using test::CatchError;
using test::ExpectError;

namespace {

// Reads exactly GetNumPoints entries, so on an empty array the loop never runs and a null data
// pointer is never dereferenced.
std::vector<std::pair<float, float>> Points(const CKelvoCArray& a)
{
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < a.GetNumPoints(); ++i) {
        out.emplace_back(a.GetData()[i].I, a.GetData()[i].Q);
    }
    return out;
}

// Four distinct points whose Q is minus I, so any shift, reorder or lost sample shows up in the
// compared pairs.
std::vector<Complex> Abcd() { return {{1, -1}, {2, -2}, {3, -3}, {4, -4}}; }

using P = std::vector<std::pair<float, float>>;

} // namespace

TEST(KelvoCArray, StartsEmptyAndComplex)
{
    CKelvoCArrayTD a;
    EXPECT_TRUE(a.isComplex);
    EXPECT_EQ(a.GetNumPoints(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.sampleRate, 0.0);
    EXPECT_EQ(a.timeOrigin, CKelvoDateTime{});
}

TEST(KelvoCArray, SetReusesABufferOfTheSameSize)
{
    const auto src = Abcd();
    CKelvoCArray a;
    a.Set(src.data(), 4);
    // The buffer Set allocates must start on a 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.GetData()) % 64, 0u);
    const Complex* first = a.GetData();
    std::vector<Complex> other = {{9, 9}, {8, 8}, {7, 7}, {6, 6}};
    // isComplex is cleared first to show that the next Set makes it true again.
    a.isComplex = false;
    a.Set(other.data(), 4);
    // A Set with the same count keeps the same buffer address and only overwrites its contents.
    EXPECT_EQ(a.GetData(), first);
    EXPECT_TRUE(a.isComplex);
    EXPECT_EQ(Points(a), (P{{9, 9}, {8, 8}, {7, 7}, {6, 6}}));
    // With a count of 2 the array holds just the first two source points, and nothing is left over
    // from the earlier four.
    a.Set(src.data(), 2);
    EXPECT_EQ(Points(a), (P{{1, -1}, {2, -2}}));
}

TEST(KelvoCArray, SetWithoutDataIsNotAnError)
{
    const auto src = Abcd();
    CKelvoCArray a;
    a.Set(src.data(), 4);
    a.Set(nullptr, 4); // same count: untouched
    EXPECT_EQ(Points(a), (P{{1, -1}, {2, -2}, {3, -3}, {4, -4}}));
    a.Set(nullptr, 3); // another count: emptied
    EXPECT_EQ(a.GetNumPoints(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
    a.Set(src.data(), 4);
    // A count of zero also empties the array, even with a valid data pointer.
    a.Set(src.data(), 0);
    EXPECT_EQ(a.GetNumPoints(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
}

TEST(KelvoCArray, SetFromSeparateIAndQ)
{
    const float I[] = {1, 2, 3};
    const float Q[] = {-1, -2, -3};
    CKelvoCArray a;
    a.Set(I, Q, 3);
    EXPECT_EQ(Points(a), (P{{1, -1}, {2, -2}, {3, -3}}));
    // A null Q array with a new count empties the array instead of raising an error.
    a.Set(I, nullptr, 2);
    EXPECT_EQ(a.GetNumPoints(), 0);
}

TEST(KelvoCArray, SetSize)
{
    CKelvoCArray a;
    a.SetSize(5);
    EXPECT_EQ(a.GetNumPoints(), 5);
    ASSERT_NE(a.GetData(), nullptr);
    a.SetSize(0);
    EXPECT_EQ(a.GetData(), nullptr);
    a.SetSize(3);
    // A negative size raises an error and leaves the array empty, not at its earlier size of 3.
    ExpectError([&] { a.SetSize(-1); }, "Invalid number of input points.", "CKelvoCArray::SetSize\n");
    EXPECT_EQ(a.GetNumPoints(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
}

TEST(KelvoCArray, AFailedAllocationLeavesTheArrayEmpty)
{
    // More points than the vector allocator hands out (over 2 GiB).
    CKelvoCArray a;
    a.SetSize(2);
    auto e = CatchError([&] { a.SetSize(0x10000000); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetErrorCode(), ErrorAllocatingMemory);
    EXPECT_EQ(test::Stack(*e), "CKelvoArrayMath::AllocComplex\nCKelvoCArray::SetSize\n");
    EXPECT_EQ(a.GetNumPoints(), 0);

    std::vector<Complex> one(1);
    CKelvoCArrayTD td;
    // Through the subclass the same failure adds a third level, so CKelvoCArrayTD::Set appears
    // last on the stack.
    ExpectError([&] { td.Set(one.data(), 0x10000000, 1.0, 0.0); }, "Error allocating memory.",
                "CKelvoArrayMath::AllocComplex\nCKelvoCArray::Set\nCKelvoCArrayTD::Set\n");
    EXPECT_EQ(td.GetNumPoints(), 0);
}

TEST(KelvoCArray, PaddingAndTrimming)
{
    struct Case {
        const char* what;
        void (*op)(CKelvoCArray&);
        P expected;
    };
    // RemoveData takes a count from the front and a count from the back, and removing more than is
    // held empties the array. A negative front count removes nothing from the front. For example,
    // RemoveData(1, 1) on four points keeps only the 2 and 3 points.
    const Case cases[] = {
        {"prepend 3", [](CKelvoCArray& a) { a.PrependZeroData(3); }, {{0, 0}, {0, 0}, {0, 0}, {1, -1}, {2, -2}, {3, -3}, {4, -4}}},
        {"append 1", [](CKelvoCArray& a) { a.AppendZeroData(1); }, {{1, -1}, {2, -2}, {3, -3}, {4, -4}, {0, 0}}},
        {"remove 1 and 1", [](CKelvoCArray& a) { a.RemoveData(1, 1); }, {{2, -2}, {3, -3}}},
        {"remove 2 and 2", [](CKelvoCArray& a) { a.RemoveData(2, 2); }, {}},
        {"remove 9 and 0", [](CKelvoCArray& a) { a.RemoveData(9, 0); }, {}},
        {"remove -5 and 1", [](CKelvoCArray& a) { a.RemoveData(-5, 1); }, {{1, -1}, {2, -2}, {3, -3}}},
        {"remove 0 and 0", [](CKelvoCArray& a) { a.RemoveData(0, 0); }, {{1, -1}, {2, -2}, {3, -3}, {4, -4}}},
        {"skip 0", [](CKelvoCArray& a) { a.SkipNumPoints(0); }, {{1, -1}, {2, -2}, {3, -3}, {4, -4}}},
        {"skip 3", [](CKelvoCArray& a) { a.SkipNumPoints(3); }, {{4, -4}}},
        {"limit 2", [](CKelvoCArray& a) { a.LimitToNumPoints(2); }, {{1, -1}, {2, -2}}},
        {"limit 4", [](CKelvoCArray& a) { a.LimitToNumPoints(4); }, {{1, -1}, {2, -2}, {3, -3}, {4, -4}}},
        {"limit 9", [](CKelvoCArray& a) { a.LimitToNumPoints(9); }, {{1, -1}, {2, -2}, {3, -3}, {4, -4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto src = Abcd();
        CKelvoCArray a;
        a.Set(src.data(), 4);
        c.op(a);
        EXPECT_EQ(Points(a), c.expected);
        // Each case that ends empty must also drop the buffer to null, and each non-empty case
        // must keep one.
        EXPECT_EQ(a.GetData() == nullptr, c.expected.empty());
    }
    CKelvoCArray empty;
    // Padding an array with no points creates the zeros instead of failing.
    empty.AppendZeroData(3);
    EXPECT_EQ(Points(empty), (P{{0, 0}, {0, 0}, {0, 0}}));
    CKelvoCArray empty2;
    empty2.PrependZeroData(2);
    EXPECT_EQ(Points(empty2), (P{{0, 0}, {0, 0}}));
}

TEST(KelvoCArray, ErrorsLeaveTheArrayAsItWas)
{
    struct Case {
        const char* what;
        void (*op)(CKelvoCArray&);
        const char* message;
        const char* stack;
    };
    // Zero or negative counts are rejected. Appending INT32_MAX to four points would overflow the
    // int count and is rejected as invalid. Skipping all four points or limiting to zero would
    // leave nothing, so both are errors.
    const Case cases[] = {
        {"prepend 0", [](CKelvoCArray& a) { a.PrependZeroData(0); }, "Invalid number of points.", "CKelvoCArray::PrependZeroData\n"},
        {"append -1", [](CKelvoCArray& a) { a.AppendZeroData(-1); }, "Invalid number of points.", "CKelvoCArray::AppendZeroData\n"},
        {"append overflowing the count", [](CKelvoCArray& a) { a.AppendZeroData(INT32_MAX); }, "Invalid number of points.", "CKelvoCArray::AppendZeroData\n"},
        {"skip all", [](CKelvoCArray& a) { a.SkipNumPoints(4); }, "Invalid number of points.", "CKelvoCArray::SkipNumPoints\n"},
        {"skip -1", [](CKelvoCArray& a) { a.SkipNumPoints(-1); }, "Invalid number of points.", "CKelvoCArray::SkipNumPoints\n"},
        {"limit 0", [](CKelvoCArray& a) { a.LimitToNumPoints(0); }, "Invalid number of points.", "CKelvoCArray::LimitToNumPoints\n"},
        {"prepend too many to allocate", [](CKelvoCArray& a) { a.PrependZeroData(0x10000000); }, "Error allocating memory.",
         "CKelvoArrayMath::AllocComplex\nCKelvoCArray::PrependZeroData\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto src = Abcd();
        CKelvoCArray a;
        a.Set(src.data(), 4);
        ExpectError([&] { c.op(a); }, c.message, c.stack);
        // After every failed operation all four original points are still there.
        EXPECT_EQ(Points(a), (P{{1, -1}, {2, -2}, {3, -3}, {4, -4}}));
    }
    CKelvoCArray none;
    // On an empty array even skipping zero points is an error, while a limit larger than the count
    // is not.
    ExpectError([&] { none.SkipNumPoints(0); }, "Invalid number of points.", "CKelvoCArray::SkipNumPoints\n");
    EXPECT_EQ(CatchError([&] { none.LimitToNumPoints(1); }), nullptr); // fewer points than the limit
    EXPECT_EQ(none.GetNumPoints(), 0);
}

TEST(KelvoCArrayTD, SetChecksItsArgumentsInOrder)
{
    std::vector<Complex> pts(2);
    const float I[2] = {}, Q[2] = {};
    CKelvoCArrayTD a;
    const std::string stack = "CKelvoCArrayTD::Set\n";
    // Arguments are checked null pointer first, then count, then rate, so this call reports the
    // null pointer and not its zero count.
    ExpectError([&] { a.Set(static_cast<const Complex*>(nullptr), 0, 0.0, 0.0); }, "Null pointer to data.", stack);
    ExpectError([&] { a.Set(pts.data(), 0, 0.0, 0.0); }, "Invalid number of input points.", stack);
    ExpectError([&] { a.Set(pts.data(), 2, 0.0, 0.0); }, "Invalid sample rate.", stack);
    ExpectError([&] { a.Set(pts.data(), 2, -1.0, 0.0); }, "Invalid sample rate.", stack);
    ExpectError([&] { a.Set(I, nullptr, 0, 0.0, 0.0); }, "Null pointer to data.", stack);
    // The separate-I/Q overload reports its count error with a different message from the
    // interleaved overload.
    ExpectError([&] { a.Set(I, Q, 0, 0.0, 0.0); }, "Invalid number of points.", stack);
    ExpectError([&] { a.Set(I, Q, 2, std::nan(""), 0.0); }, "Invalid sample rate.", stack);
    ExpectError([&] { a.Set(pts.data(), 2, HUGE_VAL, 0.0); }, "Invalid sample rate.", stack);
    ExpectError([&] { a.Set(I, Q, 2, HUGE_VAL, 0.0); }, "Invalid sample rate.", stack);
    ExpectError([&] { a.Set(static_cast<const CKelvoCArrayTD*>(nullptr)); }, "Null pointer to data.", stack);
    CKelvoCArrayTD noRate;
    // Copying from another array checks that array's rate too, so the default rate of zero is
    // rejected.
    ExpectError([&] { a.Set(&noRate); }, "Invalid sample rate.", stack);
    // A MATLAB waveform's Fs of inf reaches the engine's copy this way.
    noRate.sampleRate = HUGE_VAL;
    ExpectError([&] { a.Set(&noRate); }, "Invalid sample rate.", stack);
}

TEST(KelvoCArrayTD, SetKeepsOrCopiesTheRightFields)
{
    auto src = Abcd();
    CKelvoCArrayTD a;
    // Center frequency and bandwidth set before Set survive it, because that Set writes only the
    // points, rate and start time.
    a.centerFrequency = 5e9;
    a.bandwidth = 1e6;
    a.Set(src.data(), 4, 1000.0, 2.5);
    EXPECT_EQ(a.sampleRate, 1000.0);
    EXPECT_EQ(a.startTime, 2.5);
    EXPECT_EQ(a.centerFrequency, 5e9);
    EXPECT_EQ(a.bandwidth, 1e6);

    CKelvoCArrayTD b;
    b.timeOrigin.year = 2024;
    a.isComplex = false;
    a.timeOrigin.year = 1999;
    // Copying from another array brings over the points, rate, start time, frequency, bandwidth
    // and isComplex, but not timeOrigin.
    b.Set(&a);
    EXPECT_EQ(Points(b), Points(a));
    EXPECT_EQ(b.sampleRate, 1000.0);
    EXPECT_EQ(b.startTime, 2.5);
    EXPECT_EQ(b.centerFrequency, 5e9);
    EXPECT_EQ(b.bandwidth, 1e6);
    EXPECT_FALSE(b.isComplex);
    EXPECT_EQ(b.timeOrigin.year, 2024); // the time origin is not copied

    b.Set(&b); // copying onto itself changes nothing
    EXPECT_EQ(Points(b), Points(a));

    CKelvoCArrayTD emptyButTimed;
    emptyButTimed.sampleRate = 10.0;
    // A source with no points but a valid rate is accepted, and it empties the target while its
    // rate is taken over.
    b.Set(&emptyButTimed);
    EXPECT_EQ(b.GetNumPoints(), 0);
    EXPECT_EQ(b.sampleRate, 10.0);
}

TEST(KelvoCArrayTD, StartTimeFollowsTheFirstPoint)
{
    auto src = Abcd();
    CKelvoCArrayTD a;
    a.Set(src.data(), 4, 1000.0, 0.0);
    // Prepending 10 points at 1000 Hz moves the start back by 10 / 1000 = 0.01 s, to -0.01.
    // Skipping 10 points later moves it forward to 0.
    a.PrependZeroData(10);
    EXPECT_DOUBLE_EQ(a.startTime, -0.01);
    EXPECT_EQ(a.GetNumPoints(), 14);
    a.SkipNumPoints(10);
    EXPECT_DOUBLE_EQ(a.startTime, 0.0);
    EXPECT_EQ(Points(a), (P{{1, -1}, {2, -2}, {3, -3}, {4, -4}}));
    // Trimming at either end and appending leave the start time alone.
    a.RemoveData(1, 1);
    a.AppendZeroData(2);
    a.LimitToNumPoints(3);
    EXPECT_DOUBLE_EQ(a.startTime, 0.0);

    // Errors leave the start time unchanged and name both levels.
    ExpectError([&] { a.SkipNumPoints(3); }, "Invalid number of points.",
                "CKelvoCArray::SkipNumPoints\nCKelvoCArrayTD::SkipNumPoints\n");
    ExpectError([&] { a.PrependZeroData(0); }, "Invalid number of points.",
                "CKelvoCArray::PrependZeroData\nCKelvoCArrayTD::PrependZeroData\n");
    EXPECT_DOUBLE_EQ(a.startTime, 0.0);

    // Without a rate the start time stays finite.
    CKelvoCArrayTD noRate;
    noRate.PrependZeroData(4);
    EXPECT_EQ(noRate.startTime, 0.0);
}

TEST(KelvoCArrayTD, WorksThroughTheBaseClass)
{
    auto src = Abcd();
    CKelvoCArrayTD td;
    td.Set(src.data(), 4, 100.0, 1.0);
    CKelvoCArray& base = td;
    // Padding through a base-class reference still reaches the start-time update: 1.0 - 1 / 100 =
    // 0.99.
    base.PrependZeroData(1);
    EXPECT_DOUBLE_EQ(td.startTime, 0.99);
}

// The CKelvoCIArray variant keeps the same padding and trimming rules, and its errors name
// CKelvoCIArray on the stack.
TEST(KelvoCIArray, BehavesLikeTheFloatArray)
{
    CKelvoCIArray a;
    a.AppendZeroData(2);
    a.GetData()[0] = {1, -1};
    a.GetData()[1] = {2, -2};
    a.PrependZeroData(1);
    a.AppendZeroData(1);
    ASSERT_EQ(a.GetNumPoints(), 4);
    EXPECT_EQ(a.GetData()[1].I, 1);
    EXPECT_EQ(a.GetData()[2].Q, -2);
    EXPECT_EQ(a.GetData()[3].I, 0);
    // Starting from {0, 1, 2, 0}, dropping one point at the front gives {1, 2, 0}, limiting to 2
    // gives {1, 2}, and skipping 1 leaves {2}.
    a.RemoveData(1, 0);
    a.LimitToNumPoints(2);
    a.SkipNumPoints(1);
    ASSERT_EQ(a.GetNumPoints(), 1);
    EXPECT_EQ(a.GetData()[0].I, 2);
    ExpectError([&] { a.SkipNumPoints(1); }, "Invalid number of points.", "CKelvoCIArray::SkipNumPoints\n");
    ExpectError([&] { a.LimitToNumPoints(0); }, "Invalid number of points.", "CKelvoCIArray::LimitToNumPoints\n");
    ExpectError([&] { a.PrependZeroData(0); }, "Invalid number of points.", "CKelvoCIArray::PrependZeroData\n");
    ExpectError([&] { a.AppendZeroData(0); }, "Invalid number of points.", "CKelvoCIArray::AppendZeroData\n");
    // Removing more points than the array holds empties it and frees the buffer.
    a.RemoveData(5, 5);
    EXPECT_EQ(a.GetNumPoints(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
}
