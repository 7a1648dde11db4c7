#pragma once
// sscanf-style parsing of numbers from a line, with exactly glibc's sscanf
// results in the C locale.
//
// The file readers parse millions of lines with the same format, so a format
// is parsed once into a ScanfFormat and applied to each line:
//
//     const kernel::ScanfFormat line("%lf%f%f");
//     int n = line.Scan(text, &time, &i, &q);
//
// Plain decimal numbers are read with fast_float. Whenever the line holds
// anything that path does not fully own (a '+' followed by something odd, hex,
// inf or nan, an exponent letter without digits, a result that overflows,
// underflows or is denormal, an integer that does not fit, a literal that does
// not match, the end of the text before the last conversion), the whole line
// is read again by std::sscanf with the same format, so the count and the
// stored values are always sscanf's. "%I64d" and "%I32d", the Windows
// spellings, mean "%lld" and "%d".

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kernel {

// What a conversion stores into: float, double or an integer of a size
// (either signedness, as sscanf stores the same bits).
enum class ScanTarget : std::uint8_t { Float, Double, Int8, Int16, Int32, Int64 };

template <class T>
consteval ScanTarget ScanTargetOf()
{
    if constexpr (std::same_as<T, float>) {
        return ScanTarget::Float;
    } else if constexpr (std::same_as<T, double>) {
        return ScanTarget::Double;
    } else {
        static_assert(std::integral<T> && !std::same_as<T, bool> && sizeof(T) <= 8,
                      "sscanf conversions store into float, double or an integer");
        constexpr std::array kBySize{ScanTarget::Int8, ScanTarget::Int16, ScanTarget::Int32, ScanTarget::Int64};
        return kBySize[std::countr_zero(sizeof(T))];
    }
}

// A scanf format parsed once. Takes white space, literal characters, "%%",
// and the numeric conversions d i u o x X (lengths hh h l ll j z t I64 I32)
// and f F e E g G a A (no length: float; l: double), each with an optional
// '*' and width. Throws std::invalid_argument for anything else (strings,
// characters, %n, long double).
class ScanfFormat {
public:
    explicit ScanfFormat(std::string_view format);

    // Reads the zero-terminated text like std::sscanf(text, format, out...):
    // returns the number of values stored, or EOF when the text ends before
    // the first conversion. Throws std::invalid_argument when the pointers do
    // not match the conversions.
    template <class... T>
    int Scan(const char* text, T*... out) const
    {
        static constexpr std::array<ScanTarget, sizeof...(T)> kTargets{ScanTargetOf<T>()...};
        CheckTargets(kTargets);
        const std::array<void*, sizeof...(T)> targets{static_cast<void*>(out)...};
        const int stored = ScanFast(text, targets);
        if (stored != kUncertain)
            return stored;
        if constexpr (sizeof...(T) == 0)
            return std::sscanf(text, glibcFormat_.c_str(), static_cast<void*>(nullptr));
        else
            return std::sscanf(text, glibcFormat_.c_str(), out...);
    }

    // The format as glibc spells it ("%I64d" becomes "%lld").
    const std::string& GlibcFormat() const { return glibcFormat_; }
    // The types stored into, in order.
    std::span<const ScanTarget> Targets() const { return targets_; }

private:
    enum class Op : std::uint8_t {
        Space,      // any amount of white space, including none
        Literal,    // one character that must match
        Number,     // %d or a floating conversion, no width, stored
        Other,      // anything else: left to sscanf
    };
    struct Directive {
        Op op;
        char literal;
        ScanTarget target;
    };
    static constexpr int kUncertain = -2;

    void CheckTargets(std::span<const ScanTarget> targets) const;
    // The count sscanf returns, or kUncertain when only sscanf can tell.
    int ScanFast(const char* text, std::span<void* const> out) const;

    std::string glibcFormat_;
    std::vector<Directive> directives_;
    std::vector<ScanTarget> targets_;
};

// Reads one line with a format parsed on the spot; a loop over many lines
// keeps a ScanfFormat instead.
template <class... T>
int ScanFormatted(const char* text, std::string_view format, T*... out)
{
    return ScanfFormat(format).Scan(text, out...);
}

} // namespace kernel
