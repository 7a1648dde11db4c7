#include "NumberScan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

#include <fast_float/fast_float.h>

namespace kernel {
namespace {

// White space of the C locale, as scanf skips it.
constexpr bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

const char* SkipSpace(const char* p)
{
    while (IsSpace(*p))
        ++p;
    return p;
}

[[noreturn]] void ThrowBadFormat(std::string_view format, std::string_view why)
{
    throw std::invalid_argument("scanf format \"" + std::string(format) + "\": " + std::string(why));
}

// Whether sscanf's reading of a decimal number certainly stops at c, just
// where fast_float stopped. Letters may continue it ("1e", "0x", "1e+"
// are read further by glibc), and so may '.', signs and bytes of other
// character sets; those lines go to sscanf.
constexpr bool EndsNumber(char c)
{
    return !(IsDigit(c) || IsAsciiLetter(c) || c == '.' || c == '+' || c == '-' ||
             static_cast<unsigned char>(c) >= 0x80);
}

// A non-zero digit in the significand of [first, last).
bool HasNonZeroDigit(const char* first, const char* last)
{
    for (; first != last && *first != 'e' && *first != 'E'; ++first) {
        if (*first >= '1' && *first <= '9')
            return true;
    }
    return false;
}

// Reads a decimal floating-point number at p (white space already skipped)
// into *out; returns the end of the number, or null when sscanf must decide.
// The result must be a normal number or an exact zero: overflow, underflow
// and denormals are left to sscanf.
template <class T>
const char* ReadFloating(const char* p, const char* end, T* out)
{
    const bool plus = *p == '+';
    if (plus)
        ++p;
    const char* digits = p;
    if (*digits == '-' && !plus)
        ++digits;
    // A digit, or a point and a digit; so neither inf, nan nor a lone sign.
    // p < end here or *p is the terminating zero, so p[1] is in the string.
    if (!IsDigit(*digits) && !(*digits == '.' && IsDigit(digits[1])))
        return nullptr;
    T value;
    const auto result = fast_float::from_chars(p, end, value);
    if (result.ec != std::errc{} || !EndsNumber(*result.ptr))
        return nullptr;
    if (!std::isnormal(value) && (value != 0 || HasNonZeroDigit(digits, result.ptr)))
        return nullptr;
    *out = value;
    return result.ptr;
}

// Reads a decimal integer of at most 18 digits with an optional sign, stored
// when it fits T; longer or out-of-range numbers are left to sscanf, which
// clamps to the range of long and then truncates.
template <class T>
const char* ReadInteger(const char* p, T* out)
{
    const bool negative = *p == '-';
    if (negative || *p == '+')
        ++p;
    constexpr int kMaxDigits = 18;
    std::int64_t magnitude = 0;
    const char* const first = p;
    while (IsDigit(*p)) {
        if (p - first == kMaxDigits)
            return nullptr;
        magnitude = magnitude * 10 + (*p++ - '0');
    }
    if (p == first)
        return nullptr;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
        return nullptr;
    *out = static_cast<T>(value);
    return p;
}

const char* ReadNumber(ScanTarget target, const char* p, const char* end, void* out)
{
    switch (target) {
    case ScanTarget::Float: return ReadFloating(p, end, static_cast<float*>(out));
    case ScanTarget::Double: return ReadFloating(p, end, static_cast<double*>(out));
    case ScanTarget::Int8: return ReadInteger(p, static_cast<std::int8_t*>(out));
    case ScanTarget::Int16: return ReadInteger(p, static_cast<std::int16_t*>(out));
    case ScanTarget::Int32: return ReadInteger(p, static_cast<std::int32_t*>(out));
    case ScanTarget::Int64: return ReadInteger(p, static_cast<std::int64_t*>(out));
    }
    return nullptr;
}

struct LengthSpelling {
    std::string_view text;   // as written in the format
    std::string_view glibc;  // as glibc reads it
    int size;                // bytes of the integer stored; 0 for the default
};
constexpr LengthSpelling kLengths[] = {
    {"hh", "hh", 1}, {"h", "h", 2}, {"ll", "ll", 8}, {"l", "l", 8}, {"I64", "ll", 8},
    {"I32", "", 4}, {"j", "j", 8}, {"z", "z", 8}, {"t", "t", 8}, {"", "", 0},
};

ScanTarget IntegerTarget(int size)
{
    switch (size) {
    case 1: return ScanTarget::Int8;
    case 2: return ScanTarget::Int16;
    case 8: return ScanTarget::Int64;
    default: return ScanTarget::Int32;
    }
}

struct ScanConversion {
    ScanTarget target;
    bool stored;    // no '*'
    bool fast;      // read here when the text allows
};

// Parses the conversion whose '%' is at format[i - 1], appending it to glibc
// as glibc spells it; leaves i after it.
ScanConversion ParseConversion(std::string_view format, std::size_t& i, std::string& glibc)
{
    // An optional '*' (read but not stored) and a width, copied as they are.
    const std::size_t start = i;
    const bool suppressed = i < format.size() && format[i] == '*';
    if (suppressed)
        ++i;
    const std::size_t widthStart = i;
    while (i < format.size() && IsDigit(format[i]))
        ++i;
    const bool hasWidth = i != widthStart;
    glibc += format.substr(start, i - start);

    const LengthSpelling* length = kLengths;
    while (!format.substr(i).starts_with(length->text))
        ++length;
    i += length->text.size();
    glibc += length->glibc;
    if (i >= format.size())
        ThrowBadFormat(format, "incomplete conversion");
    const char type = format[i++];
    glibc += type;

    ScanTarget target = ScanTarget::Int32;
    const bool floating = std::string_view("fFeEgGaA").find(type) != std::string_view::npos;
    if (floating) {
        if (length->text.empty())
            target = ScanTarget::Float;
        else if (length->text == "l")
            target = ScanTarget::Double;
        else
            ThrowBadFormat(format, "unsupported length for a floating conversion");
    } else if (std::string_view("diuoxX").find(type) != std::string_view::npos) {
        target = IntegerTarget(length->size);
    } else {
        ThrowBadFormat(format, std::string("unsupported conversion '") + type + "'");
    }
    // Widths, '*' and the integer conversions other than %d are sscanf's.
    return {target, !suppressed, !suppressed && !hasWidth && (floating || type == 'd')};
}

} // namespace

ScanfFormat::ScanfFormat(std::string_view format)
{
    if (format.find('\0') != std::string_view::npos)
        ThrowBadFormat(format, "embedded zero character");
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (IsSpace(c)) {
            while (i < format.size() && IsSpace(format[i]))
                glibcFormat_ += format[i++];
            directives_.push_back({Op::Space, ' ', ScanTarget::Int32});
            continue;
        }
        ++i;
        glibcFormat_ += c;
        if (c != '%') {
            directives_.push_back({Op::Literal, c, ScanTarget::Int32});
        } else if (i < format.size() && format[i] == '%') {
            glibcFormat_ += format[i++];
            directives_.push_back({Op::Other, '%', ScanTarget::Int32});
        } else {
            const ScanConversion conversion = ParseConversion(format, i, glibcFormat_);
            directives_.push_back({conversion.fast ? Op::Number : Op::Other, '%', conversion.target});
            if (conversion.stored)
                targets_.push_back(conversion.target);
        }
    }
}

void ScanfFormat::CheckTargets(std::span<const ScanTarget> targets) const
{
    if (!std::equal(targets.begin(), targets.end(), targets_.begin(), targets_.end()))
        throw std::invalid_argument("scanf arguments do not match the format \"" + glibcFormat_ + "\"");
}

int ScanfFormat::ScanFast(const char* text, std::span<void* const> out) const
{
    const char* const end = text + std::strlen(text);
    const char* p = text;
    std::size_t stored = 0;
    for (const Directive& d : directives_) {
        switch (d.op) {
        case Op::Space:
            p = SkipSpace(p);
            break;
        case Op::Literal:
            if (*p != d.literal)
                return kUncertain;
            ++p;
            break;
        case Op::Number:
            p = ReadNumber(d.target, SkipSpace(p), end, out[stored]);
            if (!p)
                return kUncertain;
            // What follows the last conversion cannot change the count.
            if (++stored == out.size())
                return static_cast<int>(stored);
            break;
        case Op::Other:
            return kUncertain;
        }
    }
    return kUncertain;
}

} // namespace kernel
