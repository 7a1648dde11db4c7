#include "NumberFormat.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace kernel {
namespace {

using Conversion = PrintfFormat::Conversion;
using Category = PrintfFormat::Category;
using Length = PrintfFormat::Length;

// printf's flag characters; flag bit i stands for kFlagChars[i].
constexpr std::string_view kFlagChars = "-+ #0";
constexpr std::uint8_t kLeft = 1; // '-'

// Limits of the conversions written here: every one within them fits the
// scratch buffer (%.100f of -DBL_MAX is 411 characters).
constexpr int kDirectMaxPrecision = 100;
constexpr int kDirectMaxWidth = 400;
constexpr std::size_t kScratchSize = 512;

constexpr int kDefaultPrecision = 6;

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void ThrowBadFormat(std::string_view format, std::string_view why)
{
    throw std::invalid_argument("printf format \"" + std::string(format) + "\": " + std::string(why));
}

[[noreturn]] void ThrowBadArgument(std::string_view why)
{
    throw std::invalid_argument("printf argument: " + std::string(why));
}

// ---- Parsing a format ----------------------------------------------------

// Reads a decimal count at format[i]; throws when it exceeds INT_MAX, where
// printf would fail.
int ReadCount(std::string_view format, std::size_t& i)
{
    long long value = 0;
    while (i < format.size() && IsDigit(format[i])) {
        value = value * 10 + (format[i++] - '0');
        if (value > INT_MAX)
            ThrowBadFormat(format, "width or precision too large");
    }
    return static_cast<int>(value);
}

struct LengthSpelling {
    std::string_view text;
    Length length;
};
// 'l' and 'll' (and the Windows "I64") are the same 64-bit length here, as
// are j, z and t.
constexpr LengthSpelling kLengths[] = {
    {"hh", Length::Char}, {"h", Length::Short}, {"ll", Length::Long}, {"l", Length::Long},
    {"I64", Length::Long}, {"I32", Length::Int}, {"j", Length::Long}, {"z", Length::Long},
    {"t", Length::Long},
};

struct TypeCategory {
    char type;
    Category category;
};
constexpr TypeCategory kTypes[] = {
    {'d', Category::Signed}, {'i', Category::Signed}, {'u', Category::Unsigned}, {'o', Category::Unsigned},
    {'x', Category::Unsigned}, {'X', Category::Unsigned}, {'c', Category::Character}, {'e', Category::Floating},
    {'E', Category::Floating}, {'f', Category::Floating}, {'F', Category::Floating}, {'g', Category::Floating},
    {'G', Category::Floating}, {'a', Category::Floating}, {'A', Category::Floating}, {'s', Category::Text},
};

// How the conversion is written: here for the usual flags, widths and
// precisions, by snprintf otherwise.
PrintfFormat::Writer ChooseWriter(const Conversion& c)
{
    using Writer = PrintfFormat::Writer;
    if ((c.flags & ~kLeft) != 0 || c.width > kDirectMaxWidth)
        return Writer::Snprintf;
    const bool wide = c.length == Length::Long;
    switch (c.type) {
    case 'd':
    case 'i':
        if (c.precision != PrintfFormat::kNone)
            return Writer::Snprintf;
        return wide ? Writer::Signed64 : Writer::Signed32;
    case 'u':
        if (c.precision != PrintfFormat::kNone)
            return Writer::Snprintf;
        return wide ? Writer::Unsigned64 : Writer::Unsigned32;
    case 'e':
    case 'E': return c.precision <= kDirectMaxPrecision ? Writer::Scientific : Writer::Snprintf;
    case 'f':
    case 'F': return c.precision <= kDirectMaxPrecision ? Writer::Fixed : Writer::Snprintf;
    default: return Writer::Snprintf;
    }
}

// Parses the conversion whose '%' is at format[i - 1]; leaves i after it.
Conversion ParseConversion(std::string_view format, std::size_t& i, std::size_t& argumentCount)
{
    Conversion c;
    for (; i < format.size(); ++i) {
        const auto flag = kFlagChars.find(format[i]);
        if (flag == std::string_view::npos)
            break;
        c.flags |= static_cast<std::uint8_t>(1u << flag);
    }
    if (i < format.size() && format[i] == '*') {
        c.width = PrintfFormat::kFromArgument;
        ++argumentCount;
        ++i;
    } else if (i < format.size() && IsDigit(format[i])) {
        c.width = ReadCount(format, i);
    }
    if (i < format.size() && format[i] == '.') {
        ++i;
        if (i < format.size() && format[i] == '*') {
            c.precision = PrintfFormat::kFromArgument;
            ++argumentCount;
            ++i;
        } else {
            c.precision = ReadCount(format, i);
        }
    }
    std::string_view lengthText;
    for (const auto& spelling : kLengths) {
        if (format.substr(i).starts_with(spelling.text)) {
            lengthText = spelling.text;
            c.length = spelling.length;
            i += spelling.text.size();
            break;
        }
    }
    if (i >= format.size())
        ThrowBadFormat(format, "incomplete conversion");
    c.type = format[i++];
    const auto* type = std::find_if(std::begin(kTypes), std::end(kTypes), [&](const auto& t) { return t.type == c.type; });
    if (type == std::end(kTypes))
        ThrowBadFormat(format, std::string("unsupported conversion '") + c.type + "'");
    c.category = type->category;

    // Floating conversions take no length but "l" ("%lf" is "%f"; long
    // double is not taken); characters and strings take none (no wide ones).
    const bool lengthAllowed = c.category == Category::Floating ? lengthText.empty() || lengthText == "l"
                                                                  : lengthText.empty() || c.category != Category::Character;
    if (!lengthAllowed || (c.category == Category::Text && !lengthText.empty()))
        ThrowBadFormat(format, "unsupported length '" + std::string(lengthText) + "' for %" + c.type);
    ++argumentCount;
    c.writer = ChooseWriter(c);
    return c;
}

// ---- Arguments -----------------------------------------------------------

// The argument as printf reads it for the conversion's length: truncated to
// char, short, int or 64 bits.
std::int64_t SignedValue(std::uint64_t bits, Length length)
{
    switch (length) {
    case Length::Char: return static_cast<signed char>(bits);
    case Length::Short: return static_cast<short>(bits);
    case Length::Int: return static_cast<int>(bits);
    case Length::Long: break;
    }
    return static_cast<std::int64_t>(bits);
}

std::uint64_t UnsignedValue(std::uint64_t bits, Length length)
{
    switch (length) {
    case Length::Char: return static_cast<unsigned char>(bits);
    case Length::Short: return static_cast<unsigned short>(bits);
    case Length::Int: return static_cast<unsigned>(bits);
    case Length::Long: break;
    }
    return bits;
}

// Checks that the argument is what the conversion reads; printf would read
// the wrong type, so a mismatch is a programming error reported by throwing.
void CheckArgument(const Conversion& c, const PrintfArg& arg)
{
    using Kind = PrintfArg::Kind;
    switch (c.category) {
    case Category::Signed:
    case Category::Unsigned:
    case Category::Character:
        if (arg.GetKind() != Kind::Integer)
            ThrowBadArgument(std::string("%") + c.type + " takes an integer");
        if (arg.Size() > (c.length == Length::Long ? sizeof(std::int64_t) : sizeof(int)))
            ThrowBadArgument(std::string("integer too wide for %") + c.type + " without a 64-bit length");
        break;
    case Category::Floating:
        if (arg.GetKind() != Kind::Floating)
            ThrowBadArgument(std::string("%") + c.type + " takes a floating-point value");
        break;
    case Category::Text:
        if (arg.GetKind() != Kind::Text)
            ThrowBadArgument("%s takes a C string");
        break;
    }
}

// A '*' width or precision: an int.
int CountArgument(const PrintfArg& arg)
{
    if (arg.GetKind() != PrintfArg::Kind::Integer || arg.Size() > sizeof(int))
        ThrowBadArgument("'*' takes an int");
    return static_cast<int>(arg.Integer());
}

// ---- Exact decimal digits of a double ------------------------------------
//
// printf prints the exact binary value rounded half to even. For the usual
// precisions and magnitudes that rounding is done here in integers:
// |v| * 10^k = mantissa * 2^exponent * 10^k is formed exactly in 128 bits and
// split into its integer part and the comparison of the fraction with one
// half. Cases that do not fit go to std::to_chars.

__extension__ typedef unsigned __int128 UInt128;

constexpr auto kPowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t p = 1;
    for (auto& power : powers) {
        power = p;
        p *= 10;
    }
    return powers;
}();
constexpr int kMaxPowerOfTen = static_cast<int>(kPowersOfTen.size()) - 1;

// |v| = mantissa * 2^exponent for a finite v.
struct BinaryValue {
    std::uint64_t mantissa;
    int exponent;
};

BinaryValue Decompose(double v)
{
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0)
        return {fraction, -1074};
    return {fraction | (std::uint64_t{1} << 52), biased - 1075};
}

template <class T>
constexpr int Compare(T a, T b)
{
    return (a > b) - (a < b);
}

// |v| * 10^k: its integer part and the sign of (fraction - 1/2).
struct ScaledValue {
    std::uint64_t integer;
    int fractionVsHalf;

    // Rounded half to even, as printf rounds in the default rounding mode.
    std::uint64_t Rounded() const
    {
        const bool up = fractionVsHalf > 0 || (fractionVsHalf == 0 && (integer & 1) != 0);
        return integer + (up ? 1 : 0);
    }
};

// Empty when 10^|k| or the rounded integer part does not fit 64 bits.
std::optional<ScaledValue> ScaleByPowerOfTen(BinaryValue value, int k)
{
    if (k > kMaxPowerOfTen || k < -kMaxPowerOfTen)
        return std::nullopt;
    UInt128 integer;
    int fractionVsHalf;
    if (k >= 0) {
        // mantissa * 10^k < 2^117, then divided by 2^-exponent with a shift.
        const UInt128 scaled = UInt128{value.mantissa} * kPowersOfTen[static_cast<std::size_t>(k)];
        if (value.exponent >= 0) {
            if (value.exponent >= 64 || (scaled >> (64 - value.exponent)) != 0)
                return std::nullopt;
            integer = scaled << value.exponent;
            fractionVsHalf = -1;
        } else if (value.exponent <= -118) {
            integer = 0;            // scaled / 2^118 is below one half
            fractionVsHalf = -1;
        } else {
            const int shift = -value.exponent;
            integer = scaled >> shift;
            const UInt128 fraction = scaled - (integer << shift);
            fractionVsHalf = Compare(fraction, UInt128{1} << (shift - 1));
        }
    } else {
        const std::uint64_t divisor = kPowersOfTen[static_cast<std::size_t>(-k)];
        if (value.exponent >= 0) {
            if (value.exponent > 74)    // mantissa << exponent must fit 128 bits
                return std::nullopt;
            const UInt128 scaled = UInt128{value.mantissa} << value.exponent;
            integer = scaled / divisor;
            fractionVsHalf = Compare(2 * (scaled - integer * divisor), UInt128{divisor});
        } else if (value.exponent <= -64) {
            integer = 0;            // mantissa < 2^53 is below half of 10^-k * 2^64
            fractionVsHalf = -1;
        } else {
            const UInt128 denominator = UInt128{divisor} << -value.exponent;
            integer = value.mantissa / denominator;
            fractionVsHalf = Compare(2 * (value.mantissa - integer * denominator), denominator);
        }
    }
    if (integer >= UINT64_MAX)
        return std::nullopt;
    return ScaledValue{static_cast<std::uint64_t>(integer), fractionVsHalf};
}

// floor(log10(|v|)) within one, from the binary exponent.
int EstimateDecimalExponent(BinaryValue value)
{
    const int log2 = std::bit_width(value.mantissa) - 1 + value.exponent;
    return (log2 * 78913) >> 18;    // 78913 / 2^18 is just below log10(2)
}

constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes exactly count digits of value (< 10^count), leading zeros included.
template <class UInt>
void WriteDigitsOf(char* out, UInt value, int count)
{
    char* p = out + count;
    for (; count >= 2; count -= 2) {
        p -= 2;
        std::memcpy(p, &kDigitPairs[2 * static_cast<std::size_t>(value % 100)], 2);
        value /= 100;
    }
    if (count > 0)
        *--p = static_cast<char>('0' + value);
}

// 32-bit arithmetic is cheaper where the value allows it.
void WriteDigits(char* out, std::uint64_t value, int count)
{
    if (value <= UINT32_MAX)
        WriteDigitsOf(out, static_cast<std::uint32_t>(value), count);
    else
        WriteDigitsOf(out, value, count);
}

// Number of decimal digits of value (1 for 0).
template <class UInt>
int DigitCount(UInt value)
{
    // floor(log10(2^(bits - 1))) or one more: 1233 / 4096 is just above log10(2).
    const int guess = (std::bit_width(value) * 1233) >> 12;
    return std::max(1, guess + (value >= kPowersOfTen[static_cast<std::size_t>(guess)] ? 1 : 0));
}

template <class UInt>
char* WriteUnsigned(char* out, UInt value)
{
    const int count = DigitCount(value);
    WriteDigitsOf(out, value, count);
    return out + count;
}

template <class Int>
char* WriteSigned(char* out, Int value)
{
    using UInt = std::make_unsigned_t<Int>;
    auto magnitude = static_cast<UInt>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = static_cast<UInt>(0 - magnitude);
    }
    return WriteUnsigned(out, magnitude);
}

// %.*e in integers: the digits are round(|v| * 10^(precision - E)) where E
// is the decimal exponent. Null when that does not fit 64 bits.
char* WriteExactScientific(char* out, double v, int precision, bool upper)
{
    const int digits = precision + 1;
    if (digits > kMaxPowerOfTen)
        return nullptr;
    const BinaryValue value = Decompose(v);
    std::uint64_t significand = 0;
    int exponent = 0;
    if (value.mantissa != 0) {
        exponent = EstimateDecimalExponent(value);
        std::optional<ScaledValue> scaled;
        // The estimate may be one off either way: adjust it until the integer
        // part has exactly `digits` digits.
        for (int attempt = 0;; ++attempt) {
            scaled = ScaleByPowerOfTen(value, precision - exponent);
            if (!scaled || attempt == 3)
                return nullptr;
            if (scaled->integer >= kPowersOfTen[static_cast<std::size_t>(digits)])
                ++exponent;
            else if (scaled->integer < kPowersOfTen[static_cast<std::size_t>(precision)])
                --exponent;
            else
                break;
        }
        significand = scaled->Rounded();
        if (significand == kPowersOfTen[static_cast<std::size_t>(digits)]) {
            significand /= 10;      // 9.99...5 rounded up to 10.0...
            ++exponent;
        }
    }
    if (std::signbit(v))
        *out++ = '-';
    // The digits go one place to the right; the first then moves in front
    // of the point.
    WriteDigits(out + 1, significand, digits);
    out[0] = out[1];
    if (precision > 0) {
        out[1] = '.';
        out += digits + 1;
    } else {
        out += 1;
    }
    *out++ = upper ? 'E' : 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = std::abs(exponent);
    const int exponentDigits = magnitude < 100 ? 2 : 3;
    WriteDigits(out, static_cast<std::uint64_t>(magnitude), exponentDigits);
    return out + exponentDigits;
}

// %.*f in integers: the digits are round(|v| * 10^precision). Null when that
// does not fit 64 bits.
char* WriteExactFixed(char* out, double v, int precision)
{
    if (precision > kMaxPowerOfTen)
        return nullptr;
    const auto scaled = ScaleByPowerOfTen(Decompose(v), precision);
    if (!scaled)
        return nullptr;
    if (std::signbit(v))
        *out++ = '-';
    // The digits, with zeros in front so that one stands before the point,
    // go one place to the right; those before the point then move left.
    const std::uint64_t rounded = scaled->Rounded();
    const int total = std::max(DigitCount(rounded), precision + 1);
    WriteDigits(out + 1, rounded, total);
    const int integerDigits = total - precision;
    for (int i = 0; i < integerDigits; ++i)
        out[i] = out[i + 1];
    if (precision == 0)
        return out + total;
    out[integerDigits] = '.';
    return out + total + 1;
}

// printf's %E and %F are the lower-case text upper-cased: only the letters of
// "e", "inf" and "nan" occur in it.
void UpperCase(char* first, char* last)
{
    for (; first != last; ++first) {
        if (*first >= 'a' && *first <= 'z')
            *first = static_cast<char>(*first - ('a' - 'A'));
    }
}

// %e %E %f %F: in integers when exact there, otherwise with std::to_chars,
// whose text for a double is printf's. The scratch buffer holds any result
// within the direct limits.
char* WriteFloating(char* out, double v, char type, int precision)
{
    const bool fixed = type == 'f' || type == 'F';
    const bool upper = type == 'E' || type == 'F';
    if (std::isfinite(v)) {
        char* end = fixed ? WriteExactFixed(out, v, precision) : WriteExactScientific(out, v, precision, upper);
        if (end)
            return end;
    }
    char* const end = std::to_chars(out, out + kScratchSize, v,
                                    fixed ? std::chars_format::fixed : std::chars_format::scientific, precision)
                          .ptr;
    if (upper)
        UpperCase(out, end);
    return end;
}

// Writes a conversion with a writer of its own (without its padding) at
// out, which has room for kScratchSize bytes.
char* WriteDirect(const Conversion& c, const PrintfArg& arg, int precision, char* out)
{
    using Writer = PrintfFormat::Writer;
    switch (c.writer) {
    case Writer::Signed32: return WriteSigned(out, static_cast<std::int32_t>(SignedValue(arg.Integer(), c.length)));
    case Writer::Signed64: return WriteSigned(out, static_cast<std::int64_t>(arg.Integer()));
    case Writer::Unsigned32: return WriteUnsigned(out, static_cast<std::uint32_t>(UnsignedValue(arg.Integer(), c.length)));
    case Writer::Unsigned64: return WriteUnsigned(out, arg.Integer());
    case Writer::Scientific:
    case Writer::Fixed: return WriteFloating(out, arg.Floating(), c.type, precision < 0 ? kDefaultPrecision : precision);
    case Writer::Snprintf: break;
    }
    return out;
}

// Most literals between conversions are a separator or a line end: copied
// without a call.
char* CopyLiteral(char* out, const char* text, std::size_t size)
{
    if (size > 2)
        return static_cast<char*>(std::memcpy(out, text, size)) + size;
    if (size > 0)
        out[0] = text[0];
    if (size > 1)
        out[1] = text[1];
    return out + size;
}

// Writes a direct conversion with its padding at out, which has room for
// kScratchSize bytes.
char* WritePadded(const Conversion& c, const PrintfArg& arg, int width, int precision, bool left, char* out)
{
    char* const end = WriteDirect(c, arg, precision, out);
    const auto size = end - out;
    if (width <= size)
        return end;
    const auto padding = width - size;
    if (left) {
        std::memset(end, ' ', static_cast<std::size_t>(padding));
    } else {
        std::memmove(out + padding, out, static_cast<std::size_t>(size));
        std::memset(out, ' ', static_cast<std::size_t>(padding));
    }
    return out + width;
}

// ---- Conversions left to snprintf ----------------------------------------

// Rebuilds one conversion for snprintf with the width and precision resolved
// and the length spelled the glibc way for the value passed.
void BuildDirective(const Conversion& c, int width, int precision, bool left, char (&directive)[48])
{
    char* p = directive;
    *p++ = '%';
    for (std::size_t flag = 0; flag < kFlagChars.size(); ++flag) {
        if ((c.flags & (1u << flag)) || (flag == 0 && left))
            *p++ = kFlagChars[flag];
    }
    char* const end = directive + sizeof directive - 4;
    if (width >= 0)
        p = std::to_chars(p, end, width).ptr;
    if (precision >= 0) {
        *p++ = '.';
        p = std::to_chars(p, end, precision).ptr;
    }
    if (c.category == Category::Signed || c.category == Category::Unsigned) {
        *p++ = 'l';
        *p++ = 'l';
    }
    *p++ = c.type;
    *p = '\0';
}

template <class T>
int Snprintf(char* out, std::size_t cap, const char* directive, T value)
{
    return std::snprintf(out, cap, directive, value);
}

int SnprintfConversion(const Conversion& c, const PrintfArg& arg, const char* directive, char* out, std::size_t cap)
{
    switch (c.category) {
    case Category::Floating: return Snprintf(out, cap, directive, arg.Floating());
    case Category::Text: return Snprintf(out, cap, directive, arg.Text());
    case Category::Character: return Snprintf(out, cap, directive, static_cast<int>(arg.Integer()));
    case Category::Signed:
        return Snprintf(out, cap, directive, static_cast<long long>(SignedValue(arg.Integer(), c.length)));
    case Category::Unsigned:
        return Snprintf(out, cap, directive, static_cast<unsigned long long>(UnsignedValue(arg.Integer(), c.length)));
    }
    return -1;
}

// ---- Assembling a line ---------------------------------------------------

// Counts every byte of the text and stores those that fit in cap - 1, like
// snprintf.
class LineWriter {
public:
    LineWriter(char* out, std::size_t cap) : out_(out), room_(cap > 0 ? cap - 1 : 0), cap_(cap) {}

    void Append(const char* text, std::size_t size)
    {
        if (length_ + size <= room_)
            CopyLiteral(out_ + length_, text, size);
        else if (length_ < room_)
            std::memcpy(out_ + length_, text, room_ - length_);
        length_ += size;
    }

    void AppendSpaces(std::size_t count)
    {
        if (length_ < room_)
            std::memset(out_ + length_, ' ', std::min(count, room_ - length_));
        length_ += count;
    }

    void Convert(const Conversion& c, const PrintfArg*& next)
    {
        int width = c.width;
        int precision = c.precision;
        if (width == PrintfFormat::kFromArgument)
            width = CountArgument(*next++);
        if (precision == PrintfFormat::kFromArgument)
            precision = CountArgument(*next++);
        const PrintfArg& arg = *next++;
        CheckArgument(c, arg);
        // A negative '*' width is the '-' flag and the width; a negative
        // precision is none.
        bool left = (c.flags & kLeft) != 0;
        if (width < 0 && c.width == PrintfFormat::kFromArgument) {
            left = true;
            width = width == INT_MIN ? INT_MAX : -width;
        }
        if (precision < 0)
            precision = PrintfFormat::kNone;

        if (c.writer != PrintfFormat::Writer::Snprintf && width <= kDirectMaxWidth &&
            precision <= kDirectMaxPrecision) {
            ConvertDirect(c, arg, width, precision, left);
            return;
        }
        ConvertWithSnprintf(c, arg, width, precision, left);
    }

    int Finish()
    {
        if (cap_ > 0)
            out_[std::min(length_, room_)] = '\0';
        return length_ > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(length_);
    }

private:
    // Writes in place when the buffer has room for any direct conversion,
    // through scratch near its end.
    void ConvertDirect(const Conversion& c, const PrintfArg& arg, int width, int precision, bool left)
    {
        if (length_ <= room_ && room_ - length_ >= kScratchSize) {
            char* const first = out_ + length_;
            length_ += static_cast<std::size_t>(WritePadded(c, arg, width, precision, left, first) - first);
            return;
        }
        const auto target = static_cast<std::size_t>(std::max(width, 0));
        char scratch[kScratchSize];
        const auto size = static_cast<std::size_t>(WriteDirect(c, arg, precision, scratch) - scratch);
        const std::size_t padding = std::max(size, target) - size;
        if (!left)
            AppendSpaces(padding);
        Append(scratch, size);
        if (left)
            AppendSpaces(padding);
    }

    void ConvertWithSnprintf(const Conversion& c, const PrintfArg& arg, int width, int precision, bool left)
    {
        char directive[48];
        BuildDirective(c, width, precision, left, directive);
        char scratch[kScratchSize];
        const int size = SnprintfConversion(c, arg, directive, scratch, sizeof scratch);
        if (size < 0) {
            length_ = static_cast<std::size_t>(INT_MAX) + 1;    // snprintf's own failure
        } else if (static_cast<std::size_t>(size) < sizeof scratch) {
            Append(scratch, static_cast<std::size_t>(size));
        } else {
            std::string large(static_cast<std::size_t>(size) + 1, '\0');
            SnprintfConversion(c, arg, directive, large.data(), large.size());
            Append(large.data(), static_cast<std::size_t>(size));
        }
    }

    char* out_;
    std::size_t room_;    // bytes of text that fit before the terminator
    std::size_t cap_;
    std::size_t length_ = 0;
};

} // namespace

PrintfFormat::PrintfFormat(std::string_view format) : text_(format)
{
    if (format.find('\0') != std::string_view::npos)
        ThrowBadFormat(format, "embedded zero character");
    if (format.size() > UINT32_MAX)
        ThrowBadFormat("", "format too long");
    std::size_t i = 0;
    while (i < format.size()) {
        Piece piece;
        piece.literalOffset = static_cast<std::uint32_t>(i);
        const std::size_t percent = std::min(format.find('%', i), format.size());
        piece.literalSize = static_cast<std::uint32_t>(percent - i);
        i = percent;
        if (i < format.size()) {
            ++i;
            if (i < format.size() && format[i] == '%') {
                // "%%" is a literal '%': the first one ends this piece's text.
                ++piece.literalSize;
                ++i;
            } else {
                piece.hasConversion = true;
                piece.conversion = ParseConversion(format, i, argumentCount_);
            }
        }
        pieces_.push_back(piece);
        inPlaceRoom_ += piece.literalSize + (piece.hasConversion ? kScratchSize : 0);
        allDirect_ = allDirect_ && (!piece.hasConversion || (piece.conversion.writer != Writer::Snprintf &&
                                                              piece.conversion.width != kFromArgument &&
                                                              piece.conversion.precision != kFromArgument));
    }
}

// The common case of a writer's loop: conversions of our own into a buffer
// with room for any result, the position kept in a register.
int PrintfFormat::FormatInPlace(char* out, std::span<const PrintfArg> args) const
{
    char* p = out;
    const PrintfArg* arg = args.data();
    for (const Piece& piece : pieces_) {
        p = CopyLiteral(p, text_.data() + piece.literalOffset, piece.literalSize);
        if (piece.hasConversion) {
            const Conversion& c = piece.conversion;
            CheckArgument(c, *arg);
            p = WritePadded(c, *arg++, c.width, c.precision, (c.flags & kLeft) != 0, p);
        }
    }
    *p = '\0';
    return static_cast<int>(p - out);
}

int PrintfFormat::FormatArgs(char* out, std::size_t cap, std::span<const PrintfArg> args) const
{
    if (args.size() != argumentCount_) {
        ThrowBadArgument("the format \"" + text_ + "\" takes " + std::to_string(argumentCount_) +
                         " arguments, not " + std::to_string(args.size()));
    }
    if (allDirect_ && cap >= inPlaceRoom_)
        return FormatInPlace(out, args);
    LineWriter writer(out, cap);
    const PrintfArg* next = args.data();
    for (const Piece& piece : pieces_) {
        writer.Append(text_.data() + piece.literalOffset, piece.literalSize);
        if (piece.hasConversion)
            writer.Convert(piece.conversion, next);
    }
    return writer.Finish();
}

} // namespace kernel
