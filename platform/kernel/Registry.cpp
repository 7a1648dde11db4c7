#include "Registry.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "TextConversion.h"
#include "UserFolders.h"

namespace kernel {

struct RegistryKey {
    // The key's folder; empty for the root of the current user's keys, whose
    // folder is looked up at each use.
    std::string folder;
    int fd = -1;
};

namespace {

RegistryKey currentUserRoot;

// Key folders are private to the user, like the configuration folder itself.
constexpr mode_t kKeyFolderMode = 0700;

// The key path as a relative folder path, or false when a component is not
// a usable folder name.
bool KeyPathToFolders(std::wstring_view subKey, std::string& folders)
{
    folders.clear();
    while (true) {
        const std::size_t end = subKey.find(L'\\');
        const std::wstring_view component = subKey.substr(0, end);
        if (component.empty() || component == L"." || component == L".." ||
            component.find(L'/') != std::wstring_view::npos || component.find(L'\0') != std::wstring_view::npos) {
            return false;
        }
        if (!folders.empty()) {
            folders += '/';
        }
        folders += WideToUtf8(component);
        if (end == std::wstring_view::npos) {
            return true;
        }
        subKey.remove_prefix(end + 1);
    }
}

} // namespace

const HKEY HKEY_CURRENT_USER = &currentUserRoot;

LSTATUS RegCreateKeyExW(HKEY parent, const wchar_t* subKey, std::uint32_t reserved, wchar_t* /*keyClass*/,
                        std::uint32_t options, REGSAM /*access*/, const void* /*securityAttributes*/,
                        HKEY* result, std::uint32_t* disposition)
{
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    if (parent == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    std::string relative;
    if (subKey == nullptr || reserved != 0 || options != REG_OPTION_NON_VOLATILE ||
        !KeyPathToFolders(subKey, relative)) {
        return ERROR_INVALID_PARAMETER;
    }

    std::string base = parent == HKEY_CURRENT_USER ? UserConfigFolder() : parent->folder;
    if (base.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    if (base.back() != '/') {
        base += '/';
    }
    const std::string folder = base + relative;

    const bool existed = ::access(folder.c_str(), F_OK) == 0;
    if (const int error = CreateFolderTree(folder, kKeyFolderMode); error != 0) {
        return ErrorCodeFromErrno(error);
    }
    // The key is opened for reading and writing, so a folder the user may not
    // change is refused like a key without write access.
    if (::faccessat(AT_FDCWD, folder.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) != 0) {
        return ErrorCodeFromErrno(errno);
    }
    auto key = std::make_unique<RegistryKey>();
    key->folder = folder;
    key->fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (key->fd < 0) {
        return ErrorCodeFromErrno(errno);
    }
    if (disposition != nullptr) {
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    }
    // The caller owns the key until RegCloseKey.
    *result = key.release();
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
    if (key == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (key == HKEY_CURRENT_USER) {
        return ERROR_SUCCESS;
    }
    const std::unique_ptr<RegistryKey> owned(key);
    return ::close(owned->fd) == 0 ? ERROR_SUCCESS : ErrorCodeFromErrno(errno);
}

} // namespace kernel
