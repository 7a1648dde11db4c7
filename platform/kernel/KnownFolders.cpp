/*
 * Provides Windows-style calls for the known data folder, single-folder creation and the
 * executable's path on a POSIX system, converting between wide names and UTF-8 file names.
 * SHGetKnownFolderPath serves only the roaming data folder, creates it, and returns a malloc'd
 * wide copy that CoTaskMemFree releases.
 */
#include "KnownFolders.h"

#include <cstdlib>
#include <cwchar>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TextConversion.h"
#include "UserFolders.h"

namespace kernel {

HRESULT SHGetKnownFolderPath(const KNOWNFOLDERID& folder, std::uint32_t /*flags*/, void* /*token*/,
                             wchar_t** path)
{
    if (path == nullptr) {
        return E_INVALIDARG;
    }
    *path = nullptr;
    if (folder.id != FOLDERID_RoamingAppData.id) {
        return E_INVALIDARG;
    }
    std::string utf8 = UserDataFolder();
    if (utf8.empty()) {
        return E_FAIL;
    }
    // Trailing slashes go, but a lone "/" stays so the root remains a path: "/home/u/data//"
    // becomes "/home/u/data".
    while (utf8.size() > 1 && utf8.back() == '/') {
        utf8.pop_back();
    }
    // A failure here shows later, when the folders inside cannot be made.
    CreateFolderTree(utf8, 0700);

    const std::wstring wide = FileNameToWide(utf8);
    // One more element holds the terminator; malloc pairs with the free in CoTaskMemFree.
    auto* block = static_cast<wchar_t*>(std::malloc((wide.size() + 1) * sizeof(wchar_t)));
    if (block == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::wmemcpy(block, wide.c_str(), wide.size() + 1);
    *path = block;
    return S_OK;
}

void CoTaskMemFree(void* block) { std::free(block); }

bool CreateDirectoryW(const wchar_t* path, const void* /*securityAttributes*/)
{
    if (path == nullptr || *path == L'\0') {
        return false;
    }
    // The process umask trims mode 0777.
    return ::mkdir(WideToFileName(path).c_str(), 0777) == 0;
}

std::wstring GetExecutablePath()
{
    std::vector<char> buffer(256);
    while (true) {
        // readlink neither zero-terminates nor reports truncation, so a result filling the buffer
        // may be cut; the buffer doubles (256, 512, …) until the result is shorter.
        const ssize_t got = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (got < 0) {
            return {};
        }
        if (static_cast<std::size_t>(got) < buffer.size()) {
            return FileNameToWide(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace kernel
