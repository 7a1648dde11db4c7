// PrintfFormat must print exactly what glibc's snprintf prints, so every test
// compares against snprintf with the same format and values: random bit
// patterns of double and float, values with exact rounding ties, the
// edge values, and truncation at every buffer size.

#include "NumberFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>
#include "Sanitizers.h"

namespace {

using kernel::FormatPrintf;
using kernel::PrintfFormat;

// Sanitizer builds run the same checks over fewer random values.
constexpr bool kSanitized = test::kAddressSanitizer;

// Cuts every random count to a quarter under sanitizers by integer division, so 25000 becomes 6250
// and 15000 becomes 3750; fixed edge values are never cut.
constexpr int Scaled(int count) { return kSanitized ? count / 4 : count; }

// Both helpers format into a stack buffer of this size. The longest text tested, %.600f of
// -DBL_MAX with over 300 integer digits and 600 decimals, still fits, so no comparison is cut
// short.
constexpr std::size_t kLineSize = 2048;

template <class... Args>
std::string Snprintf(const char* format, Args... args)
{
    std::array<char, kLineSize> text;
    // snprintf returns the length of the whole text; since every tested text fits in the buffer,
    // that length is also the number of bytes written.
    const int size = std::snprintf(text.data(), text.size(), format, args...);
    return std::string(text.data(), static_cast<std::size_t>(size));
}

template <class... Args>
std::string Ours(const PrintfFormat& format, Args... args)
{
    std::array<char, kLineSize> text;
    // Format returns the text's length like snprintf. The next two checks require a nonnegative
    // length and a terminator right at that position, so a missing or misplaced NUL fails here
    // even when the visible text matches.
    const int size = format.Format(text.data(), text.size(), args...);
    EXPECT_GE(size, 0);
    EXPECT_EQ(text[static_cast<std::size_t>(size)], '\0');
    return std::string(text.data(), static_cast<std::size_t>(size));
}

// Reinterprets raw bits, so tests can build exact denormals, NaN payloads and random patterns that
// no arithmetic would produce.
double BitsToDouble(std::uint64_t bits) { return std::bit_cast<double>(bits); }
float BitsToFloat(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Doubles whose printing is hard to get right: signed zeros, denormals,
// extremes, infinities, NaNs of both signs and with payloads, exact ties for
// small precisions, and values that carry into a new leading digit.
std::vector<double> EdgeDoubles()
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    // Includes a signaling NaN pattern and a quiet NaN with a payload; the loop at the end adds
    // their negatives, so NaN signs are covered too.
    std::vector<double> values{
        0.0, DBL_TRUE_MIN, DBL_MIN, std::nextafter(DBL_MIN, 0.0), DBL_MAX, kInf, kNan,
        BitsToDouble(0x7ff0000000000001), BitsToDouble(0x7ff8dead00000000),
        FLT_TRUE_MIN, FLT_MIN, FLT_MAX, 1.0, 0.5, 1.5, 2.5, 0.125, 0.375, 2.675, 1e-7,
        9.9999995, 0.9999995, 999999.5, 9.5, 99.95, 1e15, 1e16, 1e21, 1e22, 1e23, 5e-324,
        4.35, 0.05, 1.0 / 3.0, 123456789.125, 0.000244140625,
    };
    // Powers of ten, where the decimal exponent changes, and values whose
    // digits at each precision come near 2^64.
    for (int e = -25; e <= 25; ++e) {
        const double power = std::pow(10.0, e);
        // Each power of ten plus its neighbours on either side: the value just below 10^e prints
        // with one digit fewer before the point, or one exponent lower, than 10^e itself.
        values.insert(values.end(), {power, std::nextafter(power, 0.0), std::nextafter(power, kInf)});
    }
    for (int p = 0; p <= 20; ++p) {
        // limit times 10^p is about 2^64, so printing limit with p decimals gives a digit string
        // near 18446744073709551616; for p = 0 limit is 2^64 itself.
        const double limit = std::ldexp(1.0, 64) / std::pow(10.0, p);
        values.insert(values.end(), {limit, std::nextafter(limit, 0.0), std::nextafter(limit, kInf)});
    }
    // The count is taken before appending, so only the original values are negated; testing
    // values.size() in the loop would chase the pushed negatives forever. 0.0 yields -0.0 and NaNs
    // get their sign bit set.
    const std::size_t positives = values.size();
    for (std::size_t i = 0; i < positives; ++i)
        values.push_back(-values[i]);
    return values;
}

// Values whose decimal expansions end in many exact ties: integers scaled by
// small powers of two.
double DyadicDouble(std::mt19937_64& rng)
{
    // A 32-bit integer fits in double's 53-bit significand and ldexp by -shift (0 to 30) is exact,
    // so the value is exact; for example mantissa 5 and shift 1 give 2.5, an exact tie for %.0f.
    const auto mantissa = static_cast<std::int32_t>(rng());
    const int shift = static_cast<int>(rng() % 31);
    return std::ldexp(static_cast<double>(mantissa), -shift);
}

// Sample-like values: I/Q data in [-1, 1], 16-bit ranges and time stamps.
double TypicalDouble(std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // Each call draws once to pick one of three ranges, then once more for the value, so the
    // sequence depends on both draws.
    switch (rng() % 3) {
    case 0: return unit(rng);
    case 1: return unit(rng) * 32768.0;
    // Absolute value keeps these in [0, 1e4], like nonnegative time stamps.
    default: return std::abs(unit(rng)) * 1e4;
    }
}

// Every double the tests print: edge values, then random bit patterns of
// double and of float (promoted, as printf sees a float), dyadic and typical
// values. Conversions of %f print hundreds of digits for large random bit
// patterns, so they take fewer of those.
std::vector<double> TestDoubles(std::uint64_t seed, int randomBits, int other)
{
    // Seeded generator: the same seed gives the same values on every run, so a failure can be
    // reproduced.
    std::mt19937_64 rng(seed);
    std::vector<double> values = EdgeDoubles();
    for (int i = 0; i < randomBits; ++i) {
        // Each iteration adds two values: a whole 64-bit pattern, and a float pattern from the low
        // 32 bits, widened to double when stored.
        values.push_back(BitsToDouble(rng()));
        values.push_back(BitsToFloat(static_cast<std::uint32_t>(rng())));
    }
    for (int i = 0; i < other; ++i) {
        values.push_back(DyadicDouble(rng));
        values.push_back(TypicalDouble(rng));
        // Rounding to float and widening back gives a double that is exactly a float value.
        values.push_back(static_cast<float>(TypicalDouble(rng)));
    }
    return values;
}

struct FloatingCase {
    // The pairs are equal for every row here; the separate field lets a row spell a conversion
    // differently for snprintf.
    const char* format;  // ours
    const char* glibc;   // the same conversion for snprintf
};

constexpr FloatingCase kFloatingCases[] = {
    {"%.6e", "%.6e"}, {"%e", "%e"}, {"%.9lE", "%.9lE"}, {"%f", "%f"}, {"%.3lf", "%.3lf"},
    {"%.2lf", "%.2lf"}, {"%.1lf", "%.1lf"}, {"%.7e", "%.7e"}, {"%.6lf", "%.6lf"}, {"%E", "%E"},
    {"%F", "%F"}, {"%.0e", "%.0e"}, {"%.0f", "%.0f"}, {"%.17e", "%.17e"}, {"%.20f", "%.20f"},
    {"%.100e", "%.100e"}, {"%15.4e|", "%15.4e|"}, {"%-15.4E|", "%-15.4E|"}, {"%12f|", "%12f|"},
    {"%-30.2f|", "%-30.2f|"}, {"%.101f", "%.101f"},
};

TEST(NumberFormat, FloatingConversionsMatchSnprintf)
{
    for (const auto& c : kFloatingCases) {
        // Any f or F marks a fixed conversion; those print every integer digit of huge random
        // patterns, so they get 4000 random patterns instead of 25000.
        const bool fixed = std::string_view(c.format).find_first_of("fF") != std::string_view::npos;
        // Hashing the format text gives each row its own seed, so rows test different random
        // values.
        const auto values = TestDoubles(std::hash<std::string_view>{}(c.format),
                                        Scaled(fixed ? 4000 : 25000), Scaled(15000));
        const PrintfFormat format(c.format);
        int mismatches = 0;
        for (const double v : values) {
            const std::string expected = Snprintf(c.glibc, v);
            const std::string actual = Ours(format, v);
            // Only mismatches increment the counter; the first five get a message with the value
            // in %a form, and the total is checked after the loop.
            if (actual != expected && ++mismatches <= 5) {
                ADD_FAILURE() << c.format << " of " << Snprintf("%a", v) << ": snprintf \"" << expected
                              << "\", ours \"" << actual << '"';
            }
        }
        EXPECT_EQ(mismatches, 0) << c.format;
    }
}

// A float passed to snprintf is widened to double by the variadic call; Format receives the float
// itself and must print the same text.
TEST(NumberFormat, FloatArgumentsArePromotedLikePrintf)
{
    std::mt19937_64 rng(7);
    const PrintfFormat format("%.9E %e %.2f");
    for (int i = 0; i < Scaled(200000); ++i) {
        const float v = BitsToFloat(static_cast<std::uint32_t>(rng()));
        ASSERT_EQ(Ours(format, v, v, v), Snprintf("%.9E %e %.2f", v, v, v)) << Snprintf("%a", v);
    }
}

TEST(NumberFormat, PrecisionAndWidthFromArguments)
{
    const auto values = TestDoubles(11, Scaled(300), Scaled(2000));
    const PrintfFormat precision("%.*lf");
    const PrintfFormat both("%*.*e|");
    // Precisions from -3: a negative precision passed through * counts as if none were given, so
    // -3 prints like %lf with six decimals.
    for (int p = -3; p <= 25; ++p) {
        for (const double v : values) {
            ASSERT_EQ(Ours(precision, p, v), Snprintf("%.*lf", p, v)) << p << ' ' << Snprintf("%a", v);
            // Width runs from 15 down to -13 as p grows; a negative width passed through * means
            // left justification with its absolute value.
            const int width = 12 - p;   // negative widths justify left
            ASSERT_EQ(Ours(both, width, p, v), Snprintf("%*.*e|", width, p, v)) << width << ' ' << p;
        }
    }
}

// Integers of every magnitude: random values shifted to random bit lengths,
// and the extremes.
std::vector<std::int64_t> TestIntegers(std::uint64_t seed, int count)
{
    std::mt19937_64 rng(seed);
    // Edge integers, including the values one past int's range on either side.
    std::vector<std::int64_t> values{0, 1, -1, 9, 10, -10, INT_MAX, INT_MIN, LLONG_MAX, LLONG_MIN,
                                     static_cast<std::int64_t>(INT_MAX) + 1, static_cast<std::int64_t>(INT_MIN) - 1};
    // An arithmetic right shift of a random signed value by 0 to 63 bits gives every bit length; a
    // shift of 63 leaves only 0 or -1.
    for (int i = 0; i < count; ++i)
        values.push_back(static_cast<std::int64_t>(rng()) >> (rng() % 64));
    return values;
}

TEST(NumberFormat, IntegerConversionsMatchSnprintf)
{
    const auto values = TestIntegers(3, Scaled(200000));
    // %I64d has no glibc equivalent, so it is compared against %lld with the value as long long.
    const PrintfFormat d("%d"), width("%12d"), left("%-12d|"), i64("%I64d"), ll("%lld"), wideI64("%25I64d|"),
        u("%u"), i("%5i");
    for (const std::int64_t v : values) {
        // The conversion keeps the low 32 bits, so out-of-range values wrap to ints of every sign
        // and size.
        const auto narrow = static_cast<int>(v);
        ASSERT_EQ(Ours(d, narrow), Snprintf("%d", narrow));
        ASSERT_EQ(Ours(width, narrow), Snprintf("%12d", narrow));
        ASSERT_EQ(Ours(left, narrow), Snprintf("%-12d|", narrow));
        ASSERT_EQ(Ours(i64, v), Snprintf("%lld", static_cast<long long>(v)));
        ASSERT_EQ(Ours(ll, static_cast<long long>(v)), Snprintf("%lld", static_cast<long long>(v)));
        ASSERT_EQ(Ours(wideI64, v), Snprintf("%25lld|", static_cast<long long>(v)));
        ASSERT_EQ(Ours(u, static_cast<unsigned>(v)), Snprintf("%u", static_cast<unsigned>(v)));
        ASSERT_EQ(Ours(i, narrow), Snprintf("%5i", narrow));
    }
}

// Whole lines as the writers print them, with their argument types.
TEST(NumberFormat, LinesMatchSnprintf)
{
    std::mt19937_64 rng(5);
    const auto doubles = TestDoubles(17, Scaled(10000), Scaled(25000));
    // TestIntegers returns count plus the twelve edge values, so integers[n + 1] is in range for
    // every n the loop reaches.
    const auto integers = TestIntegers(19, static_cast<int>(doubles.size()));
    const PrintfFormat timeIq("%.9lE\t%f\t%f\n"), commaE("%e,%e\n"), spaced("%.6e %.6e\n"), tabF("%f\t%f\n"),
        count("%d\n"), indexed("%I64d\t%12d\n"), precise("%.*lf\t%.*lf\r\n"), percent("%d%% of %.1lf%%\n");
    // Stops one short of the end, since each step also reads doubles[n + 1].
    for (std::size_t n = 0; n + 1 < doubles.size(); ++n) {
        const double t = doubles[n];
        const auto i = static_cast<float>(doubles[n + 1]);
        // q comes from the far end, so the two floats on a line differ.
        const auto q = static_cast<float>(doubles[doubles.size() - 1 - n]);
        const int k = static_cast<int>(integers[n]);
        const auto big = static_cast<long long>(integers[n + 1]);
        // Precisions 0 to 11 for t and 1 to 12 for q.
        const int p = static_cast<int>(rng() % 12);
        ASSERT_EQ(Ours(timeIq, t, i, q), Snprintf("%.9lE\t%f\t%f\n", t, i, q));
        ASSERT_EQ(Ours(commaE, i, q), Snprintf("%e,%e\n", i, q));
        ASSERT_EQ(Ours(spaced, t, q), Snprintf("%.6e %.6e\n", t, q));
        ASSERT_EQ(Ours(tabF, i, q), Snprintf("%f\t%f\n", i, q));
        ASSERT_EQ(Ours(count, k), Snprintf("%d\n", k));
        ASSERT_EQ(Ours(indexed, big, k), Snprintf("%lld\t%12d\n", big, k));
        ASSERT_EQ(Ours(precise, p, t, p + 1, q), Snprintf("%.*lf\t%.*lf\r\n", p, t, p + 1, q));
        ASSERT_EQ(Ours(percent, k, t), Snprintf("%d%% of %.1lf%%\n", k, t));
    }
}

// Flags, lengths and conversions outside the to_chars path still print
// printf's text.
TEST(NumberFormat, OtherConversionsMatchSnprintf)
{
    // Flags, %g, %a, zero padding and widths and precisions in the hundreds, which take paths
    // other than the plain e and f ones.
    constexpr const char* kDoubleFormats[] = {
        "%+.3e", "% f", "%#.0f", "%#.0e", "%08.3f", "%-+10.2f|", "%g", "%.10g", "%G", "%#g", "%a", "%A",
        "%+E", "%010.4E", "%5.0F", "%-08.2e|", "%.150f", "%500.3f|", "% .0e", "%+F", "%.600f",
    };
    constexpr const char* kIntegerFormats[] = {
        "%+d", "% d", "%05d", "%.3d", "%-05d|", "%x", "%#X", "%o", "%#o", "%.0d", "%+12i", "%08u", "%.5x",
    };
    const auto doubles = TestDoubles(23, Scaled(3000), Scaled(3000));
    for (const char* f : kDoubleFormats) {
        const PrintfFormat format(f);
        for (const double v : doubles)
            ASSERT_EQ(Ours(format, v), Snprintf(f, v)) << f << ' ' << Snprintf("%a", v);
    }
    const auto integers = TestIntegers(29, Scaled(20000));
    for (const char* f : kIntegerFormats) {
        const PrintfFormat format(f);
        for (const std::int64_t v : integers)
            ASSERT_EQ(Ours(format, static_cast<int>(v)), Snprintf(f, static_cast<int>(v))) << f << ' ' << v;
    }
    // Short lengths truncate like printf's conversion to char and short.
    const PrintfFormat shorts("%hhd %hd %hhu %hu %lx %zu");
    for (const std::int64_t v : integers) {
        const int n = static_cast<int>(v);
        // The value goes in as int for the h and hh conversions and as unsigned long for %lx and
        // %zu, matching what each length reads.
        const auto u = static_cast<unsigned long>(v);
        ASSERT_EQ(Ours(shorts, n, n, n, n, u, std::size_t{u}),
                  Snprintf("%hhd %hd %hhu %hu %lx %zu", n, n, n, n, u, std::size_t{u}));
    }
}

TEST(NumberFormat, TextAndCharacters)
{
    // A null pointer is among the texts, so ours must print whatever glibc prints for null under
    // each width and precision.
    const char* const texts[] = {"", "I/Q", "a longer piece of text", nullptr};
    constexpr const char* kFormats[] = {"%s", "[%10s]", "[%-10.3s]", "%.0s|", "%s%%"};
    for (const char* f : kFormats) {
        for (const char* t : texts)
            EXPECT_EQ(Ours(PrintfFormat(f), t), Snprintf(f, t)) << f;
    }
    // Characters are passed as int, the type %c reads after promotion.
    for (const int c : {'A', ' ', '%', '~'}) {
        EXPECT_EQ(Ours(PrintfFormat("<%c>"), c), Snprintf("<%c>", c));
        EXPECT_EQ(Ours(PrintfFormat("<%-3c>"), c), Snprintf("<%-3c>", c));
    }
}

// Every buffer size from zero to past the text: the same bytes and return
// value as snprintf, nothing written past cap.
TEST(NumberFormat, TruncatesLikeSnprintf)
{
    // Each row carries its own callables because its argument types differ; glibc spells some
    // conversions differently, such as %lld for %I64d and %#llx with 255ULL for %#x with an int,
    // with the same text expected.
    struct Line {
        const char* format;
        const char* glibc;
        std::function<int(const PrintfFormat&, char*, std::size_t)> ours;
        std::function<int(const char*, char*, std::size_t)> theirs;
    };
    const double t = -1.25e-3;
    const float x = 3.14159f;
    const Line lines[] = {
        {"%.9lE\t%f\t%f\n", "%.9lE\t%f\t%f\n",
         [&](const PrintfFormat& f, char* o, std::size_t c) { return f.Format(o, c, t, x, -x); },
         [&](const char* f, char* o, std::size_t c) { return std::snprintf(o, c, f, t, x, -x); }},
        {"%12d|%I64d%%\n", "%12d|%lld%%\n",
         [&](const PrintfFormat& f, char* o, std::size_t c) { return f.Format(o, c, -42, LLONG_MIN); },
         [&](const char* f, char* o, std::size_t c) { return std::snprintf(o, c, f, -42, LLONG_MIN); }},
        {"%+.3e %#x %-8s|", "%+.3e %#llx %-8s|",
         [&](const PrintfFormat& f, char* o, std::size_t c) { return f.Format(o, c, t, 255, "iq"); },
         [&](const char* f, char* o, std::size_t c) { return std::snprintf(o, c, f, t, 255ULL, "iq"); }},
        {"%f", "%f",
         [&](const PrintfFormat& f, char* o, std::size_t c) { return f.Format(o, c, -DBL_MAX); },
         [&](const char* f, char* o, std::size_t c) { return std::snprintf(o, c, f, -DBL_MAX); }},
        {"no conversions\n", "no conversions\n",
         [&](const PrintfFormat& f, char* o, std::size_t c) { return f.Format(o, c); },
         [&](const char* f, char* o, std::size_t c) { return std::snprintf(o, c, "%s", f); }},
    };
    // Both buffers carry 16 bytes of 0x5a past cap; comparing whole vectors catches any write past
    // cap as well as a different truncated text or terminator.
    constexpr std::size_t kGuard = 16;
    for (const Line& line : lines) {
        const PrintfFormat format(line.format);
        // With a null buffer and size 0, snprintf writes nothing and returns the full length; ours
        // must return the same.
        const int full = line.theirs(line.glibc, nullptr, 0);
        EXPECT_EQ(line.ours(format, nullptr, 0), full) << line.format;
        // Covers cap 0 (nothing written), cap 1 (only the terminator), full + 1 (exact fit) and
        // two sizes beyond it.
        for (std::size_t cap = 0; cap <= static_cast<std::size_t>(full) + 2; ++cap) {
            std::vector<char> expected(cap + kGuard, '\x5a');
            std::vector<char> actual(cap + kGuard, '\x5a');
            ASSERT_EQ(line.ours(format, actual.data(), cap), line.theirs(line.glibc, expected.data(), cap))
                << line.format << " cap " << cap;
            ASSERT_EQ(actual, expected) << line.format << " cap " << cap;
        }
    }
}

TEST(NumberFormat, OneShotFormatting)
{
    char line[64];
    // FormatPrintf reads the format and the arguments in one call; -2.5f is widened to double as
    // in snprintf.
    const int n = FormatPrintf(line, sizeof line, "%.6e %.6e\n", 1.0 / 3.0, -2.5f);
    char expected[64];
    EXPECT_EQ(n, std::snprintf(expected, sizeof expected, "%.6e %.6e\n", 1.0 / 3.0, -2.5f));
    EXPECT_STREQ(line, expected);
}

TEST(NumberFormat, RejectsFormatsItCannotPrint)
{
    constexpr const char* kBad[] = {"%", "%5", "abc%", "%q", "%n", "%p", "%Lf", "%lc", "%ls", "%hf", "%llf",
                                    "%I", "%Id", "%99999999999d", "%.99999999999f"};
    for (const char* f : kBad)
        EXPECT_THROW(PrintfFormat{f}, std::invalid_argument) << f;
}

TEST(NumberFormat, RejectsArgumentsThatDoNotMatch)
{
    char line[64];
    // Wrong argument counts or types throw at the Format call rather than printing garbage: a
    // missing or extra value, a double or string for %d, an int for %f or %s, and a non-int for a
    // * width or precision.
    const std::function<void()> calls[] = {
        [&] { PrintfFormat("%d").Format(line, sizeof line); },
        [&] { PrintfFormat("%d").Format(line, sizeof line, 1, 2); },
        [&] { PrintfFormat("%d").Format(line, sizeof line, 1.0); },
        [&] { PrintfFormat("%d").Format(line, sizeof line, 1LL); },
        [&] { PrintfFormat("%d").Format(line, sizeof line, "1"); },
        [&] { PrintfFormat("%f").Format(line, sizeof line, 1); },
        [&] { PrintfFormat("%s").Format(line, sizeof line, 1); },
        [&] { PrintfFormat("%.*f").Format(line, sizeof line, 1.0, 2.0); },
        [&] { PrintfFormat("%*d").Format(line, sizeof line, 5LL, 1); },
        [&] { FormatPrintf(line, sizeof line, "%e,%e\n", 1.0); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i)
        EXPECT_THROW(calls[i](), std::invalid_argument) << "call " << i;
    // A 64-bit length takes narrower integers too, widened like the value.
    EXPECT_EQ(Ours(PrintfFormat("%lld %I64d"), -5, 7u), Snprintf("%lld %lld", -5LL, 7LL));
}

} // namespace
