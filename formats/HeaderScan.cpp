#include "HeaderScan.h"

#include <array>
#include <cstring>

namespace {

// Longest text of one integer field of a date.
constexpr std::size_t kMaxDateFieldChars = 63;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the integer in the text from p up to the next delimiter and moves p
// past the delimiter; false when there is no delimiter, the field is too long
// or holds no integer.
bool ReadDelimitedInt(const char*& p, char delimiter, std::int32_t& value)
{
    const char* end = std::strchr(p, delimiter);
    if (end == nullptr) {
        return false;
    }
    const auto size = static_cast<std::size_t>(end - p);
    if (size > kMaxDateFieldChars) {
        return false;
    }
    std::array<char, kMaxDateFieldChars + 1> field{};
    std::memcpy(field.data(), p, size);
    static const kernel::ScanfFormat intFormat("%d");
    if (intFormat.Scan(field.data(), &value) != 1) {
        return false;
    }
    p = end + 1;
    return true;
}

} // namespace

const char* SkipToDigit(const char* p)
{
    while (*p != '\0' && !IsDigit(*p)) {
        ++p;
    }
    return *p != '\0' ? p : nullptr;
}

const char* FindNumberAfterKey(const char* text, const char* key)
{
    const char* p = std::strstr(text, key);
    if (p == nullptr) {
        return nullptr;
    }
    for (p += std::strlen(key); *p != '\0'; ++p) {
        if (*p == '-' || IsDigit(*p) || (*p == '.' && IsDigit(p[1]))) {
            return p;
        }
    }
    return nullptr;
}

bool ReadDateAfterKey(const char* text, const char* key, char dayEnd, CKelvoDateTime* out)
{
    const char* p = std::strstr(text, key);
    if (p == nullptr || (p = SkipToDigit(p + std::strlen(key))) == nullptr) {
        return false;
    }
    CKelvoDateTime t;
    if (!ReadDelimitedInt(p, '-', t.year) || !ReadDelimitedInt(p, '-', t.month) ||
        !ReadDelimitedInt(p, dayEnd, t.day)) {
        return false;
    }
    if ((p = SkipToDigit(p)) == nullptr || !ReadDelimitedInt(p, ':', t.hour) || !ReadDelimitedInt(p, ':', t.minute)) {
        return false;
    }
    static const kernel::ScanfFormat secondsFormat("%lf");
    if ((p = SkipToDigit(p)) == nullptr || secondsFormat.Scan(p, &t.seconds) != 1) {
        return false;
    }
    *out = t;
    return true;
}
