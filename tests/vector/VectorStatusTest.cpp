// Argument tests of every vector function: null pointers, then lengths below
// 1, and nothing written when either is reported.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <limits>

#include "ipps.h"

namespace {

using Args = std::array<void*, 3>;

// Casts one untyped scratch pointer to the element type a function takes; a null pointer stays
// null under static_cast, so nulled arguments reach the function as typed nulls.
template <class T>
T* As(void* p)
{
    return static_cast<T*>(p);
}

// One entry per function under test; call adapts the uniform three-slot Args to the real signature
// and fixes every other argument, such as the constant, rounding mode or scale factor.
struct StatusCase {
    const char* name;
    int pointers;             // pointer arguments, in the function's order
    // For ippsRealToCplx_32f, 0b011 lets the real or the imaginary source be null on its own, but
    // not the destination and not two pointers at once.
    unsigned nullableAlone;   // bit i: pointer i may be null if the others are not
    IppStatus (*call)(const Args& p, int len);
};

// Each entry's pointers must be at most three, the size of Args, since masks and buffers only
// cover those slots.
constexpr StatusCase kCases[] = {
    {"ippsCopy_32fc", 2, 0, [](const Args& p, int len) { return ippsCopy_32fc(As<Ipp32fc>(p[0]), As<Ipp32fc>(p[1]), len); }},
    {"ippsCopy_16s", 2, 0, [](const Args& p, int len) { return ippsCopy_16s(As<Ipp16s>(p[0]), As<Ipp16s>(p[1]), len); }},
    {"ippsZero_32fc", 1, 0, [](const Args& p, int len) { return ippsZero_32fc(As<Ipp32fc>(p[0]), len); }},
    {"ippsZero_16s", 1, 0, [](const Args& p, int len) { return ippsZero_16s(As<Ipp16s>(p[0]), len); }},
    {"ippsRealToCplx_32f", 3, 0b011,
     [](const Args& p, int len) { return ippsRealToCplx_32f(As<Ipp32f>(p[0]), As<Ipp32f>(p[1]), As<Ipp32fc>(p[2]), len); }},
    {"ippsConvert_16s32f", 2, 0, [](const Args& p, int len) { return ippsConvert_16s32f(As<Ipp16s>(p[0]), As<Ipp32f>(p[1]), len); }},
    {"ippsConvert_64f32f", 2, 0, [](const Args& p, int len) { return ippsConvert_64f32f(As<Ipp64f>(p[0]), As<Ipp32f>(p[1]), len); }},
    {"ippsConvert_32f16s_Sfs", 2, 0,
     [](const Args& p, int len) { return ippsConvert_32f16s_Sfs(As<Ipp32f>(p[0]), As<Ipp16s>(p[1]), len, ippRndNear, 0); }},
    {"ippsMulC_32f", 2, 0, [](const Args& p, int len) { return ippsMulC_32f(As<Ipp32f>(p[0]), 2.0f, As<Ipp32f>(p[1]), len); }},
    {"ippsMulC_32f_I", 1, 0, [](const Args& p, int len) { return ippsMulC_32f_I(2.0f, As<Ipp32f>(p[0]), len); }},
    {"ippsMulC_32fc_I", 1, 0, [](const Args& p, int len) { return ippsMulC_32fc_I({2.0f, 0.0f}, As<Ipp32fc>(p[0]), len); }},
    {"ippsAbs_32f", 2, 0, [](const Args& p, int len) { return ippsAbs_32f(As<Ipp32f>(p[0]), As<Ipp32f>(p[1]), len); }},
    {"ippsMax_32f", 2, 0, [](const Args& p, int len) { return ippsMax_32f(As<Ipp32f>(p[0]), len, As<Ipp32f>(p[1])); }},
    {"ippsMin_32f", 2, 0, [](const Args& p, int len) { return ippsMin_32f(As<Ipp32f>(p[0]), len, As<Ipp32f>(p[1])); }},
    {"ippsThreshold_GT_32f", 2, 0,
     [](const Args& p, int len) { return ippsThreshold_GT_32f(As<Ipp32f>(p[0]), As<Ipp32f>(p[1]), len, 0.5f); }},
    {"ippsThreshold_LT_32f", 2, 0,
     [](const Args& p, int len) { return ippsThreshold_LT_32f(As<Ipp32f>(p[0]), As<Ipp32f>(p[1]), len, 0.5f); }},
};

// Three buffers for the pointer arguments, with distinct non-zero contents so
// that any write shows.
struct Scratch {
    // 256 bytes per buffer is far more than the 32 bytes a length-4 call touches with the widest
    // element types here, Ipp64f and Ipp32fc.
    alignas(64) std::array<std::array<unsigned char, 256>, 3> bytes{};

    Scratch()
    {
        for (std::size_t b = 0; b < bytes.size(); ++b) {
            for (std::size_t i = 0; i < bytes[b].size(); ++i) {
                // Buffer b starts at 0x31 + 7*b and counts up by one per byte, wrapping through
                // the cast, so the three buffers hold different bytes at the same offset and a
                // copy between them changes contents.
                bytes[b][i] = static_cast<unsigned char>(0x31 + 7 * b + i);
            }
        }
    }
    // The pointers refer into this object, so a copy such as before keeps its own bytes and is not
    // touched by the call.
    Args Pointers() { return {bytes[0].data(), bytes[1].data(), bytes[2].data()}; }
    // Compares all 768 bytes, including those past len, so a stray write anywhere is caught.
    bool operator==(const Scratch& other) const { return bytes == other.bytes; }
};

// Zero, a small negative and the most negative int, which has no positive counterpart.
constexpr int kLengthsBelowOne[] = {0, -1, std::numeric_limits<int>::min()};

// Calls c with len and the pointers whose bits are set in nulledMask replaced
// by null; checks the status and that an error wrote nothing.
void ExpectStatus(const StatusCase& c, unsigned nulledMask, int len, IppStatus expected)
{
    Scratch scratch;
    const Scratch before = scratch;
    Args args = scratch.Pointers();
    // Mask bits at or above c.pointers are ignored; the remaining slots keep their valid buffers.
    for (int i = 0; i < c.pointers; ++i) {
        if (nulledMask & (1u << i)) {
            args[i] = nullptr;
        }
    }
    EXPECT_EQ(c.call(args, len), expected) << "null mask " << nulledMask << ", len " << len;
    // Successful calls are only checked for status; what they write is not compared.
    if (expected != ippStsNoErr) {
        EXPECT_TRUE(scratch == before) << "written despite an error; null mask " << nulledMask << ", len " << len;
    }
}

} // namespace

TEST(VectorStatus, LengthsBelowOneAreSizeErrors)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        for (const int len : kLengthsBelowOne) {
            ExpectStatus(c, 0, len, ippStsSizeErr);
        }
        // Length 4 with all pointers valid must succeed, showing the errors above come from the
        // length alone.
        ExpectStatus(c, 0, 4, ippStsNoErr);
    }
}

TEST(VectorStatus, ANullPointerIsReportedBeforeTheLength)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // With three pointers, all is 7 and masks 1 through 7 cover every non-empty set of nulled
        // pointers.
        const unsigned all = (1u << c.pointers) - 1;
        for (unsigned mask = 1; mask <= all; ++mask) {
            // True only for a single set bit: 0b010 & 0b001 is 0, while 0b011 & 0b010 is 2.
            const bool alone = (mask & (mask - 1)) == 0;
            const bool allowed = alone && (c.nullableAlone & mask) != 0;
            ExpectStatus(c, mask, 4, allowed ? ippStsNoErr : ippStsNullPtrErr);
            // With length 0 a disallowed null still wins, while an allowed lone null falls through
            // to the size check.
            ExpectStatus(c, mask, 0, allowed ? ippStsSizeErr : ippStsNullPtrErr);
        }
    }
}

TEST(VectorStatus, AnUnknownRoundingModeIsReportedAfterTheArguments)
{
    float src[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    Ipp16s dst[4] = {7, 7, 7, 7};
    // A value the function does not accept as a rounding mode, per the expected status below.
    const auto unknown = static_cast<IppRoundMode>(7);
    EXPECT_EQ(ippsConvert_32f16s_Sfs(src, dst, 4, unknown, 0), ippStsRoundModeNotSupportedErr);
    // A null pointer or a bad length is reported ahead of the rounding mode.
    EXPECT_EQ(ippsConvert_32f16s_Sfs(nullptr, dst, 4, unknown, 0), ippStsNullPtrErr);
    EXPECT_EQ(ippsConvert_32f16s_Sfs(src, dst, 0, unknown, 0), ippStsSizeErr);
    // None of the three failed calls may touch dst.
    for (const Ipp16s v : dst) {
        EXPECT_EQ(v, 7);
    }
}
