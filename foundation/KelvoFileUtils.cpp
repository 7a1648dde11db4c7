/*
 * Implements the name tests, each looking only at the part after the last '/', with ASCII-only
 * case folding for the markers, and copies a name without its extension into a fixed buffer.
 * Positions found in that part are shifted back to indices into the full path.
 */
#include "KelvoFileUtils.h"

#include <algorithm>
#include <string_view>

#include "KelvoError.h"
#include "TextConversion.h"

bool CKelvoFileUtils::GetPathWithName(const wchar_t* fileName, wchar_t* out)
{
    return Traced("CKelvoFileUtils::GetPathWithName", [&] {
        if (fileName == nullptr) {
            throw new CKelvoError("Null pointer to file name string.");
        }
        if (out == nullptr) {
            throw new CKelvoError("Null pointer to name string.");
        }
        const std::wstring_view name(fileName);
        if (name.empty()) {
            throw new CKelvoError("Invalid length for file name string.");
        }
        // In "a.b/c.txt" the dot is at 5, so "a.b/c" is kept; "a.b/c" has no dot in its own name,
        // so all five characters are kept.
        const std::size_t dot = LastDotOfFileName(name);
        const std::size_t kept = dot == std::wstring_view::npos ? name.size() : dot;
        // The kept part must leave room for the terminator: at most kMaxPathChars (259)
        // characters.
        if (kept >= kPathBufferChars) {
            throw new CKelvoError("Name string not long enough for path.");
        }
        // Zeroing the whole buffer first terminates the copy and leaves no old text behind it.
        std::fill_n(out, kPathBufferChars, L'\0');
        std::copy_n(name.data(), kept, out);
        return true;
    });
}

namespace {

// Upper-cases ASCII letters only, as the C locale does.
wchar_t AsciiUpper(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool SameUpper(wchar_t a, wchar_t upper) { return AsciiUpper(a) == upper; }

} // namespace

std::wstring_view FileNamePart(std::wstring_view path)
{
    const std::size_t slash = path.rfind(L'/');
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

std::size_t LastDotOfFileName(std::wstring_view path)
{
    const std::wstring_view name = FileNamePart(path);
    const std::size_t dot = name.rfind(L'.');
    // path.size() - name.size() is where the name part starts in path.
    return dot == std::wstring_view::npos ? dot : path.size() - name.size() + dot;
}

bool FileNameContainsUpper(const wchar_t* path, const wchar_t* upperMarker)
{
    if (path == nullptr || *path == L'\0' || upperMarker == nullptr) {
        return false;
    }
    // The whole name is searched, however long, without copying it into a
    // fixed buffer.
    const std::wstring_view text = FileNamePart(path);
    const std::wstring_view marker(upperMarker);
    const auto hit = std::search(text.begin(), text.end(), marker.begin(), marker.end(), SameUpper);
    // For an empty marker search returns begin, which equals end when the name is empty, so the
    // extra test makes an empty marker always match.
    return hit != text.end() || marker.empty();
}

std::size_t LastInFileNameUpper(std::wstring_view path, std::wstring_view upperMarker)
{
    const std::wstring_view text = FileNamePart(path);
    // find_end returns end both on no match and for an empty marker, hence the explicit empty
    // test.
    const auto hit = std::find_end(text.begin(), text.end(), upperMarker.begin(), upperMarker.end(), SameUpper);
    if (upperMarker.empty() || hit == text.end()) {
        return std::wstring_view::npos;
    }
    // For "x/a.csv.txt" and ".TXT" the name starts at 2 and the match at 5 within it, giving 7.
    return path.size() - text.size() + static_cast<std::size_t>(hit - text.begin());
}

bool IsFileNameTooLong(std::wstring_view name)
{
    // Counted as the file system will receive the name.
    return kernel::WideToFileName(name).size() > kMaxFileNameBytes;
}

bool IsTxtExtension(const wchar_t* path) { return FileNameContainsUpper(path, L".TXT"); }

bool IsCsvExtension(const wchar_t* path) { return FileNameContainsUpper(path, L".CSV"); }
