#pragma once
// Reading values out of the text headers of the sample file formats: a
// number that follows a key somewhere in a line, and a date and time written
// as year-month-day, a separator, then hour:minute:seconds. Every reader that
// takes "a key, then its number" or such a date from a header uses these.

#include <cstdint>
#include <optional>

#include "KelvoDateTime.h"
#include "NumberScan.h"

// The first decimal digit at or after p, or null when the text ends first.
const char* SkipToDigit(const char* p);

// Where the number after the first occurrence of key in text starts: the
// first '-', digit, or '.' directly followed by a digit after the key,
// wherever it stands (the search does not stop at the line's other text), so
// that ".5" and "+.5" read as 0.5 and "-.5" as -0.5. Null when the key or
// such a character is missing.
const char* FindNumberAfterKey(const char* text, const char* key);

// The number after the key (as FindNumberAfterKey finds it) read with format,
// which converts exactly one value of type T; nothing when there is none.
template <class T>
std::optional<T> ReadNumberAfterKey(const char* text, const char* key, const kernel::ScanfFormat& format)
{
    const char* at = FindNumberAfterKey(text, key);
    T value{};
    if (at == nullptr || format.Scan(at, &value) != 1) {
        return std::nullopt;
    }
    return value;
}

// Reads "<key> ... year-month-day<dayEnd> ... hour:minute:seconds" from text:
// each field starts at the next digit, year to minute are integers of at most
// 63 characters ended by their separator, the seconds a double. False, with
// out unchanged, when the text holds no complete date after the key.
bool ReadDateAfterKey(const char* text, const char* key, char dayEnd, CKelvoDateTime* out);
