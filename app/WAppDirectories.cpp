#include "WAppDirectories.h"

#include <memory>

#include "KelvoError.h"
#include "KnownFolders.h"

namespace {

constexpr const wchar_t* kCompanyFolder = L"Kelvo Systems";
constexpr const wchar_t* kProductFolder = L"Kelvo File Converter";

// The folder part of a file's path with a trailing '/': "/a/b/prog" gives
// "/a/b/" and "/prog" gives "/". A name without any '/' is kept whole.
std::wstring FolderOf(std::wstring path)
{
    if (const std::size_t slash = path.rfind(L'/'); slash != std::wstring::npos) {
        path.erase(slash);
    }
    return path + L'/';
}

} // namespace

void CWAppDirectories::Initialize()
{
    Traced("CWAppDirectories::Initialize", [] {
        appDataDir.clear();
        exeDir.clear();

        wchar_t* roamingText = nullptr;
        kernel::SHGetKnownFolderPath(kernel::FOLDERID_RoamingAppData, 0, nullptr, &roamingText);
        const std::unique_ptr<wchar_t, kernel::TaskMemFree> roaming(roamingText);
        if (roaming) {
            // Folders that exist already, or cannot be made, are left as they are.
            const std::wstring company = std::wstring(roaming.get()) + L'/' + kCompanyFolder;
            kernel::CreateDirectoryW(company.c_str(), nullptr);
            const std::wstring product = company + L'/' + kProductFolder;
            kernel::CreateDirectoryW(product.c_str(), nullptr);
            appDataDir = product + L'/';
        }

        if (const std::wstring exe = kernel::GetExecutablePath(); !exe.empty()) {
            exeDir = FolderOf(exe);
        }
    });
}
