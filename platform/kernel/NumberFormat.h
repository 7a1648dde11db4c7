#pragma once
// printf-style formatting of numbers into a caller's buffer, byte-identical to
// glibc's snprintf in the C locale.
//
// The file writers print millions of lines with the same format, so a format
// is parsed once into a PrintfFormat and then applied to each line's values:
//
//     const kernel::PrintfFormat line("%.9lE\t%f\t%f\n");
//     int n = line.Format(buffer, room, time, i, q);
//
// The usual conversions (%d %i %u with a width, %e %E %f %F with a precision
// and a width, and the '-' flag) are written here: integers and the common
// floating-point cases with exact integer arithmetic, the rest with
// std::to_chars, which prints exactly what printf prints. Any other
// conversion, flag or length is handed to snprintf, so the text is always
// printf's. Arguments are checked against the conversions on every call: a
// mismatch throws std::invalid_argument instead of reading the wrong type as
// printf would. "%I64d" and "%I32d", the Windows spellings, mean "%lld" and
// "%d".

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kernel {

// One argument of a printf-style call as printf's default promotions see it:
// an integer (with its signedness and size), a double, or a C string.
class PrintfArg {
public:
    enum class Kind : std::uint8_t { Integer, Floating, Text };

    template <std::integral T>
    constexpr PrintfArg(T value) noexcept
        : kind_(Kind::Integer), size_(sizeof(T)), integer_(Widen(value)) {}

    template <std::floating_point T>
        requires(sizeof(T) <= sizeof(double))
    constexpr PrintfArg(T value) noexcept
        : kind_(Kind::Floating), size_(sizeof(double)), floating_(value) {}

    constexpr PrintfArg(const char* text) noexcept
        : kind_(Kind::Text), size_(sizeof(text)), text_(text) {}

    constexpr Kind GetKind() const { return kind_; }
    // Size in bytes of the argument's own type (before promotion).
    constexpr std::size_t Size() const { return size_; }
    // The integer sign- or zero-extended to 64 bits, as two's complement bits.
    constexpr std::uint64_t Integer() const { return integer_; }
    constexpr double Floating() const { return floating_; }
    constexpr const char* Text() const { return text_; }

private:
    template <std::integral T>
    static constexpr std::uint64_t Widen(T value)
    {
        if constexpr (std::is_signed_v<T>)
            return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
        else
            return static_cast<std::uint64_t>(value);
    }

    Kind kind_;
    std::uint8_t size_;
    union {
        std::uint64_t integer_;
        double floating_;
        const char* text_;
    };
};

// A printf format parsed once. Throws std::invalid_argument for a malformed
// format or one with a conversion this layer does not print (%n, %p, wide
// characters, long double).
class PrintfFormat {
public:
    explicit PrintfFormat(std::string_view format);

    // Formats like snprintf(out, cap, format, args...): writes at most cap
    // bytes, the text cut to cap - 1 bytes and always zero-terminated when
    // cap > 0, and returns the length of the whole text (which may exceed
    // cap), or -1 when that length exceeds INT_MAX. Throws
    // std::invalid_argument when the arguments do not match the conversions.
    template <class... Args>
    int Format(char* out, std::size_t cap, const Args&... args) const
    {
        const std::array<PrintfArg, sizeof...(Args)> packed{PrintfArg(args)...};
        return FormatArgs(out, cap, packed);
    }

    int FormatArgs(char* out, std::size_t cap, std::span<const PrintfArg> args) const;

    // Number of arguments the format takes ('*' widths and precisions count).
    std::size_t ArgumentCount() const { return argumentCount_; }
    const std::string& Text() const { return text_; }

    // The parsed form of one conversion.
    enum class Length : std::uint8_t { Char, Short, Int, Long };
    enum class Category : std::uint8_t { Signed, Unsigned, Character, Floating, Text };
    // How the conversion is written here; Snprintf when it is not.
    enum class Writer : std::uint8_t { Snprintf, Signed32, Signed64, Unsigned32, Unsigned64, Scientific, Fixed };
    struct Conversion {
        char type = 0;              // d i u o x X c e E f F g G a A s
        Category category = Category::Signed;
        Length length = Length::Int;
        std::uint8_t flags = 0;     // bit i: the i-th of the flags "-+ #0"
        Writer writer = Writer::Snprintf;
        int width = kNone;          // kNone, kFromArgument or a count
        int precision = kNone;
    };
    static constexpr int kNone = -1;
    static constexpr int kFromArgument = -2;

private:
    // Literal text (a slice of text_) followed by at most one conversion.
    struct Piece {
        std::uint32_t literalOffset = 0;
        std::uint32_t literalSize = 0;
        bool hasConversion = false;
        Conversion conversion;
    };

    int FormatInPlace(char* out, std::span<const PrintfArg> args) const;

    std::string text_;
    std::vector<Piece> pieces_;
    std::size_t argumentCount_ = 0;
    // Every conversion is written here with its own width and precision;
    // then a buffer of inPlaceRoom_ bytes holds any line.
    bool allDirect_ = true;
    std::size_t inPlaceRoom_ = 1;
};

// Formats one line with a format parsed on the spot; a loop over many lines
// keeps a PrintfFormat instead.
template <class... Args>
int FormatPrintf(char* out, std::size_t cap, std::string_view format, const Args&... args)
{
    return PrintfFormat(format).Format(out, cap, args...);
}

} // namespace kernel
