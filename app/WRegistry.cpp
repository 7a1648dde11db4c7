/*
 * Looks up this application's key path in a table by its type, creates or opens that key under the
 * current user, and keeps the handle in the class's shared key.
 */
#include "WRegistry.h"

#include "KelvoAppType.h"
#include "KelvoError.h"

namespace {

// One application type and the path of its key.
struct RegistryKeyRow {
    int type;
    const wchar_t* path;
};

// This system's row of the product family's key table; paths are below the
// current user's root.
constexpr RegistryKeyRow kRegistryKeys[] = {
    {KelvoFileConverterAppType, L"Software\\Kelvo Systems\\Kelvo File Converter"},
};

} // namespace

void CWRegistry::Initialize()
{
    Traced("CWRegistry::Initialize", [] {
        appType = KelvoFileConverterAppType;
        key.reset();

        const wchar_t* path = nullptr;
        // The loop does not stop at a match: if two rows share a type, the last one's path is
        // used.
        for (const RegistryKeyRow& row : kRegistryKeys) {
            if (row.type == appType) {
                path = row.path;
            }
        }
        if (path == nullptr) {
            throw new CKelvoError("Unknown application type.");
        }
        kernel::HKEY opened = nullptr;
        const kernel::LSTATUS result =
            kernel::RegCreateKeyExW(kernel::HKEY_CURRENT_USER, path, 0, nullptr, kernel::REG_OPTION_NON_VOLATILE,
                                    kernel::KEY_ALL_ACCESS, nullptr, &opened, nullptr);
        if (result == kernel::ERROR_ACCESS_DENIED) {
            throw new CKelvoError("Error initializing the registry. Please login as a user with administrator "
                                  "privilege on this computer.");
        }
        if (result != kernel::ERROR_SUCCESS) {
            throw new CKelvoError("Error initializing the registry.");
        }
        // The handle is stored only after both error checks pass, so a thrown error leaves key
        // null, as the earlier reset set it.
        key.reset(opened);
    });
}
