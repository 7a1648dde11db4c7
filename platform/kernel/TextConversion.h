#pragma once
// Conversions between the program's wide text (wchar_t holds one Unicode code
// point here), UTF-8 (how file names reach the file system) and the narrow
// "ANSI" messages, which are plain ASCII.

#include <string>
#include <string_view>

namespace kernel {

// Encodes wide text as UTF-8. Values that are not Unicode scalar values
// (surrogates, values above U+10FFFF, negative values) become U+FFFD.
std::string WideToUtf8(std::wstring_view text);

// Decodes UTF-8. Every byte that does not start a valid, shortest-form
// sequence becomes one U+FFFD, and decoding resumes at the next byte.
std::wstring Utf8ToWide(std::string_view text);

// File-system names: Linux names are byte strings, most but not all of them
// UTF-8. These two conversions are lossless: a byte that does not start a
// valid sequence becomes the code point U+DC00 + byte (U+DC80 to U+DCFF, a
// value no valid text holds) and turns back into the same byte, so every name
// read from the file system reaches the same file again.
std::wstring FileNameToWide(std::string_view name);
// The reverse: U+DC80 to U+DCFF become the bytes 0x80 to 0xFF; everything
// else is encoded like WideToUtf8.
std::string WideToFileName(std::wstring_view name);

// The narrow-message conversion: ASCII maps to itself; any byte above 0x7F
// is taken as Latin-1 so that no input is lost or rejected.
std::wstring AnsiToWide(std::string_view text);

// The reverse for narrow output of wide text: code points above 0x7F that
// Latin-1 cannot hold become '?'.
std::string WideToAnsi(std::wstring_view text);

} // namespace kernel
