// ScanfFormat must return what glibc's sscanf returns and store the same
// bits, so every test runs both on the same text and compares the count and
// the stored values byte for byte. The values start from the same fill
// pattern on both sides, so a value one side stores and the other does not
// shows up too. Two-conversion formats check that each number ends where
// sscanf ends it.

#include "NumberScan.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>
#include "Sanitizers.h"

namespace {

using kernel::ScanFormatted;
using kernel::ScanfFormat;

// Sanitizer builds run the same checks over fewer random values.
constexpr bool kSanitized = test::kAddressSanitizer;

constexpr int Scaled(int count) { return kSanitized ? count / 4 : count; }

template <class... T>
struct Scanned {
    int result = 0;
    std::tuple<T...> values;

    Scanned()
    {
        std::apply([](auto&... v) { (std::memset(&v, 0xa5, sizeof v), ...); }, values);
    }

    bool operator==(const Scanned& other) const
    {
        return result == other.result && SameBits(values, other.values, std::index_sequence_for<T...>{});
    }

    std::string Describe() const
    {
        std::string text = std::to_string(result) + " {";
        std::apply([&](const auto&... v) { ((text += ' ' + ValueText(v)), ...); }, values);
        return text + " }";
    }

private:
    template <std::size_t... I>
    static bool SameBits(const std::tuple<T...>& a, const std::tuple<T...>& b, std::index_sequence<I...>)
    {
        return ((std::memcmp(&std::get<I>(a), &std::get<I>(b), sizeof(std::get<I>(a))) == 0) && ...);
    }

    template <class V>
    static std::string ValueText(V v)
    {
        if constexpr (std::is_floating_point_v<V>) {
            char text[64];
            std::snprintf(text, sizeof text, "%a", static_cast<double>(v));
            return text;
        } else {
            return std::to_string(v);
        }
    }
};

// Scans text with ours and with sscanf (given the format as glibc spells it)
// and reports any difference.
template <class... T>
testing::AssertionResult SameAsSscanf(const ScanfFormat& format, const char* glibcFormat, const char* text)
{
    Scanned<T...> ours;
    Scanned<T...> glibc;
    ours.result = std::apply([&](auto&... v) { return format.Scan(text, &v...); }, ours.values);
    glibc.result = std::apply([&](auto&... v) { return std::sscanf(text, glibcFormat, &v...); }, glibc.values);
    if (ours == glibc)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << '"' << glibcFormat << "\" on \"" << text << "\": sscanf "
                                       << glibc.Describe() << ", ours " << ours.Describe();
}

template <class... T>
testing::AssertionResult SameAsSscanf(const char* format, const char* text)
{
    return SameAsSscanf<T...>(ScanfFormat(format), format, text);
}

// Every format each awkward input is read with: single numbers of each
// type, and pairs, where the second conversion shows how much of the text
// the first one took.
void ExpectAllFormatsAgree(const char* text)
{
    EXPECT_TRUE(SameAsSscanf<float>("%f", text));
    EXPECT_TRUE(SameAsSscanf<double>("%lf", text));
    EXPECT_TRUE(SameAsSscanf<int>("%d", text));
    EXPECT_TRUE(SameAsSscanf<long long>("%lld", text));
    EXPECT_TRUE(SameAsSscanf<long long>(ScanfFormat("%I64d"), "%lld", text));
    EXPECT_TRUE(SameAsSscanf<short>("%hd", text));
    EXPECT_TRUE(SameAsSscanf<signed char>("%hhd", text));
    EXPECT_TRUE((SameAsSscanf<float, float>("%f%f", text)));
    EXPECT_TRUE((SameAsSscanf<double, int>("%lf%d", text)));
    EXPECT_TRUE((SameAsSscanf<int, float>("%d%f", text)));
    EXPECT_TRUE((SameAsSscanf<float, float>("%f,%f", text)));
    EXPECT_TRUE((SameAsSscanf<double, double>("%lf %lf", text)));
    EXPECT_TRUE((SameAsSscanf<long long, double>("%lld%lf", text)));
    EXPECT_TRUE((SameAsSscanf<float, float>("%e,%e\n", text)));
    EXPECT_TRUE((SameAsSscanf<double, float, float>("%lf%f%f", text)));
}

constexpr const char* kAwkwardInputs[] = {
    // Nothing, white space, lone signs and points.
    "", " ", "\t\n\v\f\r ", ".", "-", "+", "+.e1", "- 5", "+-5", "-+5", "--5",
    // Partial numbers glibc reads in part.
    "5.", "1e", "1e+", "1e-", "1ex", "1E+x", "1.e3", "1.e", "1..", "1.5.3", "1e5.3", "1e5e3", "1-2", "12abc",
    // Signs, points and exponents.
    ".5", "-.5e-3", "+5", "+.5", "-0", "-0.0e-5", "0.000", "0e999999", "00012", "1E+05", "1e0005",
    // Hexadecimal.
    "0x", "0X", "0x1p3", "0X1P-3", "0x1p", "0x.p1", "0xg", "-0x1.8p1", "0x1P+", "+0x10",
    // Infinities and NaNs.
    "inf", "INF", "+inf", "-Infinity", "infinity", "infinit", "infx", "i", "in", "nan", "-nan", "NaN(123)",
    "nan(", "nan(12", "nana", "na",
    // Overflow, underflow, denormals and the edges of float and double.
    "1e400", "-1e400", "1e-400", "-1e-400", "4.9e-324", "2.4e-324", "2.5e-324", "1e-310", "1.4e-45", "7e-46",
    "1e-39", "1.17549435e-38", "1.1754942e-38", "3.4028235e38", "3.4028236e38", "3.40282357e38", "-3.5e38",
    "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "2.2250738585072014e-308",
    "2.2250738585072011e-308", "1e99999999999999999999", "1e-99999999999999999999",
    // Integers at the limits of char, short, int and long long.
    "127", "128", "-129", "32767", "32768", "-32769", "2147483647", "2147483648", "-2147483648", "-2147483649",
    "4294967296", "123456789012345678", "-123456789012345678", "1234567890123456789", "9223372036854775807",
    "9223372036854775808", "-9223372036854775808", "-9223372036854775809", "99999999999999999999",
    "-99999999999999999999", "000000000000000000000000001",
    // Two numbers and what separates them.
    "1,2", "1 ,2", "1, 2", "3,", ",3", "1e 2", "1e+ 2", "5. 6", "5.,6", ".5,.25", "0x1p3 4", "nan(123) 4",
    "inf 1", "infinit 2", "-.5e-3\t7", "1e400 3", "1e-400 3", "+5 +6", "\t\n 7 \r\n", "7\r\n8\r\n",
    "1.5e3,-2", "1.5-2.5", "1e5-2", "2147483648 1", "1 2 3", "1.000000000E+00\t-0.500000\t0.250000\n",
    "1\xc3\xa9", "1\xff 2",
};

TEST(NumberScan, AwkwardInputsMatchSscanf)
{
    for (const char* text : kAwkwardInputs)
        ExpectAllFormatsAgree(text);
}

// Numbers of hundreds of digits: exact values, overflow and underflow only
// after many digits, and zeros that go on and on.
TEST(NumberScan, LongDigitStringsMatchSscanf)
{
    const std::string zeros(799, '0');
    const std::string nines(798, '9');
    const std::string inputs[] = {
        "1" + zeros,
        "0." + nines,
        "-0." + zeros + "1",
        "0." + zeros + "1e300",
        "1" + zeros + "e-700",
        "0." + zeros,
        std::string(800, '7') + " 1",
        "1." + zeros + "1",
        "3.4028235677973366163753939545814256844" + zeros + "1",  // just above float's overflow edge
        "3.4028235677973366163753939545814256844" + zeros,
        "1.00000005960464477539062" + zeros + "1 2",              // just above 1 + 2^-24, a float tie
        "9007199254740993" + zeros.substr(0, 20) + "e-20",          // 2^53 + 1, a double tie
        "9007199254740993" + zeros.substr(0, 20) + "1e-20",
        "123456789" + std::string(400, '5') + "e-300",
    };
    for (const std::string& text : inputs)
        ExpectAllFormatsAgree(text.c_str());
}

// The decimal text of x exactly (glibc prints binary values exactly).
std::string ExactDecimal(long double x)
{
    std::array<char, 1024> text;
    const int size = std::snprintf(text.data(), text.size(), "%.800Le", x);
    std::string exact(text.data(), static_cast<std::size_t>(size));
    // Drop the trailing zeros of the significand.
    const auto e = exact.find('e');
    auto last = exact.find_last_not_of('0', e - 1);
    if (exact[last] == '.')
        --last;
    return exact.substr(0, last + 1) + exact.substr(e);
}

// Text exactly halfway between two adjacent values of the target type, and
// text a hair above and below: the hardest inputs for correct rounding.
std::vector<std::string> HalfwayTexts(long double low, long double high)
{
    const std::string tie = ExactDecimal(low + (high - low) / 2);
    const auto e = tie.find('e');
    std::string above = tie;
    above.insert(e, "00000001");
    std::string below = tie;
    if (below[e - 1] == '5')
        below.replace(e - 1, 1, "49999999");
    return {tie, above, below};
}

// A float conversion rounds the text to float directly. Going through double
// rounds twice and differs just above float ties, so these texts catch it.
TEST(NumberScan, FloatConversionsRoundTextDirectly)
{
    std::mt19937_64 rng(41);
    const ScanfFormat format("%f");
    int twiceRoundedDiffers = 0;
    for (int i = 0; i < Scaled(40000); ++i) {
        const float low = std::abs(std::bit_cast<float>(static_cast<std::uint32_t>(rng())));
        const float high = std::nextafter(low, std::numeric_limits<float>::infinity());
        if (!std::isfinite(high))
            continue;
        for (const std::string& text : HalfwayTexts(low, high)) {
            ASSERT_TRUE(SameAsSscanf<float>(format, "%f", text.c_str()));
            float direct = 0;
            std::sscanf(text.c_str(), "%f", &direct);
            if (direct != static_cast<float>(std::strtod(text.c_str(), nullptr)))
                ++twiceRoundedDiffers;
        }
    }
    EXPECT_GT(twiceRoundedDiffers, 0) << "no text here tells direct from twice-rounded float parsing";
}

TEST(NumberScan, DoubleHalfwayTextsMatchSscanf)
{
    std::mt19937_64 rng(43);
    const ScanfFormat format("%lf");
    for (int i = 0; i < Scaled(10000); ++i) {
        const double low = std::abs(std::bit_cast<double>(rng()));
        const double high = std::nextafter(low, std::numeric_limits<double>::infinity());
        if (!std::isfinite(high))
            continue;
        for (const std::string& text : HalfwayTexts(low, high))
            ASSERT_TRUE(SameAsSscanf<double>(format, "%lf", text.c_str()));
    }
}

// Values printed the ways the writers print them, read back the ways the
// readers read them: random bit patterns of double and float, including
// denormals, infinities and NaNs.
TEST(NumberScan, PrintedRandomValuesMatchSscanf)
{
    std::mt19937_64 rng(47);
    const ScanfFormat line("%lf%f%f");
    const ScanfFormat pair("%f%f");
    const ScanfFormat single("%f");
    const ScanfFormat singleDouble("%lf");
    constexpr const char* kPrintFormats[] = {"%e", "%.9E", "%f", "%.3f", "%.17g", "%a", "% .6e", "%.0f", "%g"};
    char text[1024];
    for (int i = 0; i < Scaled(150000); ++i) {
        const double t = std::bit_cast<double>(rng());
        const float iq[2] = {std::bit_cast<float>(static_cast<std::uint32_t>(rng())),
                             std::bit_cast<float>(static_cast<std::uint32_t>(rng() >> 32))};
        std::snprintf(text, sizeof text, "%.9lE\t%f\t%f\n", t, iq[0], iq[1]);
        ASSERT_TRUE((SameAsSscanf<double, float, float>(line, "%lf%f%f", text)));
        std::snprintf(text, sizeof text, "%e\t%e\n", iq[0], iq[1]);
        ASSERT_TRUE((SameAsSscanf<float, float>(pair, "%f%f", text)));
        const char* print = kPrintFormats[i % std::size(kPrintFormats)];
        std::snprintf(text, sizeof text, print, t);
        ASSERT_TRUE(SameAsSscanf<double>(singleDouble, "%lf", text));
        ASSERT_TRUE(SameAsSscanf<float>(single, "%f", text));
        std::snprintf(text, sizeof text, print, static_cast<double>(iq[0]));
        ASSERT_TRUE(SameAsSscanf<float>(single, "%f", text));
    }
}

// Sample-sized values, the common case of every reader.
TEST(NumberScan, PrintedSampleValuesMatchSscanf)
{
    std::mt19937_64 rng(53);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const ScanfFormat line("%lf%f%f");
    char text[256];
    for (int i = 0; i < Scaled(200000); ++i) {
        const double t = std::abs(unit(rng)) * std::ldexp(1.0, static_cast<int>(rng() % 40) - 20);
        const auto iq0 = static_cast<float>(unit(rng) * 32768.0);
        const auto iq1 = static_cast<float>(unit(rng));
        const char* print = i % 2 ? "%.9lE\t%f\t%f\n" : "%.17g %.9g %.9g\r\n";
        std::snprintf(text, sizeof text, print, t, iq0, iq1);
        ASSERT_TRUE((SameAsSscanf<double, float, float>(line, "%lf%f%f", text)));
    }
}

TEST(NumberScan, IntegersMatchSscanf)
{
    std::mt19937_64 rng(59);
    constexpr const char* kPrefixes[] = {"", " ", "\t", "+", "0", "000", " +00", "\n-"};
    const ScanfFormat d("%d"), ld("%ld"), i64("%I64d"), hd("%hd"), hhd("%hhd"), twice("%d%d");
    char text[128];
    for (int i = 0; i < Scaled(200000); ++i) {
        const auto value = static_cast<long long>(rng()) >> (rng() % 64);
        const char* prefix = kPrefixes[rng() % std::size(kPrefixes)];
        std::snprintf(text, sizeof text, "%s%lld %lld", prefix, value, value / 3);
        ASSERT_TRUE(SameAsSscanf<int>(d, "%d", text));
        ASSERT_TRUE(SameAsSscanf<long>(ld, "%ld", text));
        ASSERT_TRUE(SameAsSscanf<long long>(i64, "%lld", text));
        ASSERT_TRUE(SameAsSscanf<short>(hd, "%hd", text));
        ASSERT_TRUE(SameAsSscanf<signed char>(hhd, "%hhd", text));
        ASSERT_TRUE((SameAsSscanf<int, int>(twice, "%d%d", text)));
    }
}

// Literal characters must match exactly; white space in the format takes
// any amount of white space; other conversions, widths and '*' behave as in
// sscanf.
TEST(NumberScan, LiteralsWhiteSpaceAndOtherConversions)
{
    struct Row {
        const char* format;
        const char* text;
    };
    constexpr Row kIntegerPairs[] = {
        {"%d,%d", "1,2"}, {"%d,%d", "1 ,2"}, {"%d,%d", "1, 2"}, {"%d ,%d", "1 ,2"}, {"%d , %d", "1,2"},
        {"%d;%d", "1;"}, {"%d;%d", "1"}, {"x%dy%d", "x1y2"}, {"x%dy%d", " x1y2"}, {"x%dy%d", ""},
        {"x%dy%d", "y"}, {"%d%%%d", "5%6"}, {"%d %%%d", "5 % 6"}, {"%d%%%d", "5 %6"}, {"%*d%d%d", "1 2 3"},
        {"%3d%d", "12345"}, {"%i%i", "0x1f 010"}, {"%x%o", "ff 17"}, {"%X%x", "0XAB -0x1"}, {"%u%d", "-1 2"},
        {"%d\n%d", "1\r\n2"}, {"%d\t%d", "1 2"}, {"%d%d", "1"}, {"%d%d", " "}, {"%I32d%d", "3 4"},
        {" %d %d ", "  5  6  "}, {"%d%*f%d", "1 2.5 3"},
    };
    for (const Row& row : kIntegerPairs)
        EXPECT_TRUE((SameAsSscanf<int, int>(row.format, row.text)));

    constexpr Row kFloatPairs[] = {
        {"%e,%e", "1.5e3,-2"}, {"%f %f", "1\t\n2"}, {"%f%f", "1\n"}, {"%g;%G", "1;2"}, {"%a%A", "0x1p3 0X1P-1"},
        {"%5f%f", "1.2345678"}, {"%F%E", "1.5 2.5"}, {"%f,%f", "1.5 , 2"}, {"[%f|%f]", "[1|2]"},
        {"[%f|%f]", "[1|2"}, {"%f%2f", "1 23.5"}, {"%*f%f%f", "1 2 3"},
    };
    for (const Row& row : kFloatPairs)
        EXPECT_TRUE((SameAsSscanf<float, float>(row.format, row.text)));

    constexpr Row kDoublePairs[] = {
        {"%lf%lf", "-0 0"}, {"%le,%lg", "1e-5,2e5"}, {"%lf\t%lf\n", "3.25\t-4.5\r\n"}, {"%la%lf", "0x1p-1074 1"},
    };
    for (const Row& row : kDoublePairs)
        EXPECT_TRUE((SameAsSscanf<double, double>(row.format, row.text)));
}

TEST(NumberScan, OneShotScanning)
{
    double t = 0;
    float i = 0, q = 0;
    double tExpected = 1;
    float iExpected = 1, qExpected = 1;
    const char* text = "1.250000000E-03\t-0.500000\t0.750000\r\n";
    EXPECT_EQ(ScanFormatted(text, "%lf%f%f", &t, &i, &q),
              std::sscanf(text, "%lf%f%f", &tExpected, &iExpected, &qExpected));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(t), std::bit_cast<std::uint64_t>(tExpected));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(i), std::bit_cast<std::uint32_t>(iExpected));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(q), std::bit_cast<std::uint32_t>(qExpected));
}

TEST(NumberScan, RejectsFormatsItCannotRead)
{
    constexpr const char* kBad[] = {"%", "%5", "%*", "%s", "%c", "%[a]", "%n", "%p", "%Lf", "%hf", "%llf",
                                    "%I", "%Id", "%lc", "%ls", "x%"};
    for (const char* f : kBad)
        EXPECT_THROW(ScanfFormat{f}, std::invalid_argument) << f;
}

TEST(NumberScan, RejectsPointersThatDoNotMatch)
{
    float f = 0;
    double d = 0;
    int i = 0;
    long long ll = 0;
    short s = 0;
    const std::function<void()> calls[] = {
        [&] { ScanfFormat("%f").Scan("1", &d); },
        [&] { ScanfFormat("%lf").Scan("1", &f); },
        [&] { ScanfFormat("%d").Scan("1", &ll); },
        [&] { ScanfFormat("%lld").Scan("1", &i); },
        [&] { ScanfFormat("%hd").Scan("1", &i); },
        [&] { ScanfFormat("%d").Scan("1", &f); },
        [&] { ScanfFormat("%f").Scan("1", &i); },
        [&] { ScanfFormat("%f%f").Scan("1 2", &f); },
        [&] { ScanfFormat("%f").Scan("1", &f, &f); },
        [&] { ScanfFormat("%*d%d").Scan("1 2", &i, &i); },
        [&] { ScanFormatted("1", "%I64d", &s); },
    };
    for (std::size_t n = 0; n < std::size(calls); ++n)
        EXPECT_THROW(calls[n](), std::invalid_argument) << "call " << n;
    // Either signedness of the right size is taken, as sscanf stores the
    // same bits.
    EXPECT_TRUE((SameAsSscanf<unsigned, long>("%d%ld", "-7 -8")));
    EXPECT_TRUE((SameAsSscanf<long long, unsigned char>("%ld%hhd", "9000000000 -1")));
}

} // namespace
