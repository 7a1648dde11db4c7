#pragma once
// The per-user key store: keys are folders below the user's configuration
// folder (see UserConfigFolder), one folder per key-path component, so the
// key "Software\Kelvo Systems\Kelvo File Converter" of the current user is
// the folder <config>/Software/Kelvo Systems/Kelvo File Converter. An open
// key holds its folder open until it is closed. Keys hold no values.

#include <cstdint>
#include <memory>

#include "SystemErrorCodes.h"

namespace kernel {

struct RegistryKey;
// An open key; the predefined HKEY_CURRENT_USER is the root of the store.
using HKEY = RegistryKey*;
extern const HKEY HKEY_CURRENT_USER;

using REGSAM = std::uint32_t;
inline constexpr std::uint32_t REG_OPTION_NON_VOLATILE = 0;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
inline constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr std::uint32_t REG_OPENED_EXISTING_KEY = 2;

// Creates the key `subKey` ('\'-separated, relative to `parent`) with every
// missing key above it, or opens it when it exists, for reading and writing.
// Returns ERROR_SUCCESS and the open key in *result (and in *disposition,
// when given, whether it was created or opened). Otherwise *result is null
// and the result is ERROR_ACCESS_DENIED when permission to create or open it
// is refused (also on a read-only file system), ERROR_INVALID_PARAMETER for
// a non-zero `reserved`, a null result or key path, an empty path component,
// "." or ".." or a '/' in a component, or an option other than
// REG_OPTION_NON_VOLATILE, and another failure code for any other failure.
// `keyClass`, `access` and `securityAttributes` are accepted and not used:
// every key is opened for reading and writing and is private to the user.
LSTATUS RegCreateKeyExW(HKEY parent, const wchar_t* subKey, std::uint32_t reserved, wchar_t* keyClass,
                        std::uint32_t options, REGSAM access, const void* securityAttributes, HKEY* result,
                        std::uint32_t* disposition);

// Closes a key from RegCreateKeyExW. Closing HKEY_CURRENT_USER does nothing;
// a null key gives ERROR_INVALID_HANDLE.
LSTATUS RegCloseKey(HKEY key);

// Owns an open key and closes it when destroyed.
struct RegKeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using UniqueHKEY = std::unique_ptr<RegistryKey, RegKeyCloser>;

} // namespace kernel
