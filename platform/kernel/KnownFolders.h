#pragma once
// The user's known folders, and single folders created by name.

#include <cstdint>
#include <string>

namespace kernel {

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

struct KNOWNFOLDERID {
    int id;
};
// The folder where programs keep the user's own data: the user's data
// folder (see UserDataFolder).
inline constexpr KNOWNFOLDERID FOLDERID_RoamingAppData{1};

// Gives in *path the folder's full path without a trailing '/', in a new
// block that the caller releases with CoTaskMemFree. The folder is created
// (with the folders above it) when it is missing, since programs may rely on
// it existing. S_OK on success; otherwise *path is null and the result is
// E_INVALIDARG for an unknown folder or a null path, E_FAIL when the user's
// home folder is unknown, E_OUTOFMEMORY when the block cannot be allocated.
// `flags` and `token` are accepted and not used.
HRESULT SHGetKnownFolderPath(const KNOWNFOLDERID& folder, std::uint32_t flags, void* token, wchar_t** path);

// Releases a block from SHGetKnownFolderPath; null is allowed.
void CoTaskMemFree(void* block);

// Owns a block from SHGetKnownFolderPath and releases it when destroyed.
struct TaskMemFree {
    void operator()(void* block) const { CoTaskMemFree(block); }
};

// Creates one folder; the folders above it must exist. False when it cannot
// be created, also when it exists already. `securityAttributes` is accepted
// and not used.
bool CreateDirectoryW(const wchar_t* path, const void* securityAttributes);

// The full path of the running program's executable file; empty when it
// cannot be determined.
std::wstring GetExecutablePath();

} // namespace kernel
