/*
 * Converts between UTF-8 or single-byte text and wide strings. Text decoding replaces an invalid
 * byte with U+FFFD, while file-name decoding keeps it as a code from 0xDC80 to 0xDCFF that
 * WideToFileName writes back as the same byte, so a name that is not valid UTF-8 keeps its bytes.
 * Encoding turns surrogates and values past 0x10FFFF into U+FFFD. The Ansi pair maps each byte to
 * the code of equal value and back.
 */
#include "TextConversion.h"

#include <cstdint>

namespace kernel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// A name byte that is not part of valid UTF-8 is kept as this plus the byte.
constexpr std::uint32_t kEscapedByteBase = 0xDC00;

bool IsScalarValue(std::uint32_t cp)
{
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

void AppendUtf8(std::string& out, std::uint32_t cp)
{
    // Surrogates and values beyond 0x10FFFF cannot be encoded, so they become U+FFFD; WideToUtf8
    // therefore turns escaped file-name bytes into U+FFFD too.
    if (!IsScalarValue(cp)) {
        cp = kReplacement;
    }
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one sequence at text[i]; returns its length, or 0 when it is invalid.
std::size_t DecodeOne(std::string_view text, std::size_t i, std::uint32_t& cp)
{
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len;
    std::uint32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (text.size() - i < len) {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Values below min are overlong forms: C0 80 decodes to 0, below 0x80, and is refused;
    // surrogates written in three bytes are refused here as well.
    if (cp < min || !IsScalarValue(cp)) {
        return 0;
    }
    return len;
}

// Decodes UTF-8; an invalid byte becomes what invalidByte makes of it.
template <class InvalidByte>
std::wstring Decode(std::string_view text, InvalidByte invalidByte)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = DecodeOne(text, i, cp);
        if (len == 0) {
            out.push_back(static_cast<wchar_t>(invalidByte(static_cast<unsigned char>(text[i]))));
            // Only the first byte is consumed, so each later byte of a bad sequence is decoded
            // again on its own.
            ++i;
        } else {
            out.push_back(static_cast<wchar_t>(cp));
            i += len;
        }
    }
    return out;
}

} // namespace

std::string WideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        AppendUtf8(out, static_cast<std::uint32_t>(c));
    }
    return out;
}

std::wstring Utf8ToWide(std::string_view text)
{
    return Decode(text, [](unsigned char) { return kReplacement; });
}

std::wstring FileNameToWide(std::string_view name)
{
    // Only bytes 0x80 to 0xFF can fail to decode: ASCII always stands alone.
    return Decode(name, [](unsigned char byte) { return kEscapedByteBase + byte; });
}

std::string WideToFileName(std::wstring_view name)
{
    std::string out;
    out.reserve(name.size());
    for (wchar_t c : name) {
        const auto cp = static_cast<std::uint32_t>(c);
        // Only 0xDC80 to 0xDCFF, the codes FileNameToWide makes, go back to raw bytes; 0xDC00 to
        // 0xDC7F still become U+FFFD.
        if (cp >= kEscapedByteBase + 0x80 && cp <= kEscapedByteBase + 0xFF) {
            out.push_back(static_cast<char>(cp - kEscapedByteBase));
        } else {
            AppendUtf8(out, cp);
        }
    }
    return out;
}

std::wstring AnsiToWide(std::string_view text)
{
    std::wstring out(text.size(), L'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    }
    return out;
}

std::string WideToAnsi(std::wstring_view text)
{
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto cp = static_cast<std::uint32_t>(text[i]);
        // A code above 0xFF has no single byte, so it becomes '?' and the output keeps one byte
        // per input character.
        out[i] = cp <= 0xFF ? static_cast<char>(cp) : '?';
    }
    return out;
}

} // namespace kernel
