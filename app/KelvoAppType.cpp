/*
 * Fills the static identity of CKelvoAppType: its display name, type code and version. Initialize
 * sets appName and appType first, because the executable file name is looked up by appType; it
 * then reads that file's version block through the version API and keeps the version text cut at
 * its third dot. Both name builders copy into a caller's buffer through CopyInto, which raises an
 * error rather than truncating.
 */
#include "KelvoAppType.h"

#include <cwchar>
#include <memory>
#include <string_view>
#include <vector>

#include "KelvoError.h"
#include "VersionInfo.h"

namespace {

constexpr std::wstring_view kAppName = L"Kelvo File Converter";

struct AppTypeRow {
    int type;
    std::wstring_view fileName;
};

// This system's row of the product family's application-type table.
constexpr AppTypeRow kAppTypes[] = {
    {KelvoFileConverterAppType, L"kelvo-file-converter"},
};

constexpr const wchar_t* kFileVersionPath = L"\\StringFileInfo\\040904e4\\FileVersion";

// Copies text with its terminator into buffer, or raises `tooSmall` when the
// buffer cannot hold it whole.
void CopyInto(std::wstring_view text, wchar_t* buffer, int length, const char* tooSmall)
{
    // The terminator needs a slot of its own, so a text of n characters needs a length of at least
    // n + 1.
    if (buffer == nullptr || length < 1 || text.size() >= static_cast<std::size_t>(length)) {
        throw new CKelvoError(tooSmall);
    }
    std::wmemcpy(buffer, text.data(), text.size());
    buffer[text.size()] = L'\0';
}

// The version up to (not including) its third '.'; a text with fewer dots
// stays whole.
std::wstring CutAtThirdDot(std::wstring_view text)
{
    std::size_t dot = std::wstring_view::npos;
    for (int found = 0; found < 3; ++found) {
        dot = text.find(L'.', dot == std::wstring_view::npos ? 0 : dot + 1);
        if (dot == std::wstring_view::npos) {
            return std::wstring(text);
        }
    }
    return std::wstring(text.substr(0, dot));
}

} // namespace

void CKelvoAppType::Initialize()
{
    Traced("CKelvoAppType::Initialize", [] {
        std::vector<wchar_t> name(static_cast<std::size_t>(nameChars));
        MakeAppNameString(KelvoFileConverterAppType, name.data(), nameChars);
        appName = name.data();
        appType = KelvoFileConverterAppType;

        // The version block is read from the executable file found by its
        // name, so a renamed executable fails here.
        std::vector<wchar_t> fileName(static_cast<std::size_t>(nameChars));
        MakeAppFileNameString(appType, fileName.data(), nameChars);
        std::uint32_t handle = 0;
        const std::uint32_t size = kernel::GetFileVersionInfoSizeW(fileName.data(), &handle);
        if (size == 0) {
            throw new CKelvoError("Error getting size of version information.");
        }
        const std::size_t offered = static_cast<std::size_t>(size) + 4;
        const auto block = std::make_unique<unsigned char[]>(2 * offered);
        if (!kernel::GetFileVersionInfoW(fileName.data(), handle, static_cast<std::uint32_t>(offered), block.get())) {
            throw new CKelvoError("Error getting file version information.");
        }
        void* text = nullptr;
        unsigned length = 0;
        if (!kernel::VerQueryValueW(block.get(), kFileVersionPath, &text, &length)) {
            throw new CKelvoError("Error querying file version.");
        }
        // text points into block, so it is copied into version here, before block is freed at the
        // end of the lambda.
        version = CutAtThirdDot(static_cast<const wchar_t*>(text));
    });
}

void CKelvoAppType::MakeAppNameString(int /*type*/, wchar_t* buffer, int length)
{
    Traced("CKelvoAppType::MakeAppNameString",
           [&] { CopyInto(kAppName, buffer, length, "The buffer is too small for the application name."); });
}

void CKelvoAppType::MakeAppFileNameString(int type, wchar_t* buffer, int length)
{
    Traced("CKelvoAppType::MakeAppFileNameString", [&] {
        for (const AppTypeRow& row : kAppTypes) {
            // The first row with the type wins; return leaves only the lambda, so the throw below
            // is reached only when no row matches.
            if (row.type == type) {
                CopyInto(row.fileName, buffer, length, "The buffer is too small for the application file name.");
                return;
            }
        }
        throw new CKelvoError("Unknown application type.");
    });
}
