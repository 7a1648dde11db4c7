/*
 * Tests that registry keys below HKEY_CURRENT_USER become nested folders under the config folder.
 * That folder is XDG_CONFIG_HOME when it is absolute, and HOME/.config when it is unset or
 * relative. New folders get mode 0700, and the disposition tells a first creation from a later
 * opening. Bad key paths and arguments get ERROR_INVALID_PARAMETER before any folder is made.
 * Errno values from failed creation map to codes, with refused permission as ERROR_ACCESS_DENIED.
 * Each test points the environment at its own TempDir through ScopedEnv.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

#include "Environment.h"
#include "FolderFaults.h"
#include "Registry.h"
#include "TempFiles.h"

namespace fs = std::filesystem;
using namespace kernel;

namespace {

constexpr const wchar_t* kKeyPath = L"Software\\Kelvo Systems\\Kelvo File Converter";

LSTATUS CreateKey(const wchar_t* path, UniqueHKEY& key, std::uint32_t* disposition = nullptr)
{
    // A non-null sentinel: if a failing call left the output untouched, key would hold this value
    // and the later checks that key is null after a failure would catch it.
    HKEY raw = reinterpret_cast<HKEY>(1);  // must be replaced on every path
    const LSTATUS result = RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_ALL_ACCESS, nullptr, &raw, disposition);
    // The key takes whatever the call stored, on failure as well, so callers can check it against
    // null after an error.
    key.reset(raw);
    return result;
}

} // namespace

TEST(Registry, CreatesTheKeyFoldersOnceAndOpensThemAfterwards)
{
    test::TempDir temp;
    // Creating the key must therefore make the config folder and every missing parent.
    const fs::path config = temp / "config";  // does not exist yet
    test::ScopedEnv env("XDG_CONFIG_HOME", config.string());

    UniqueHKEY first;
    std::uint32_t disposition = 0;
    ASSERT_EQ(CreateKey(kKeyPath, first, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    const fs::path folder = config / "Software" / "Kelvo Systems" / "Kelvo File Converter";
    ASSERT_TRUE(fs::is_directory(folder));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // Only the permission bits are compared; the file type bits of st_mode are masked off.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    UniqueHKEY second;
    ASSERT_EQ(CreateKey(kKeyPath, second, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    // A key below an open key lands inside its folder.
    HKEY child = nullptr;
    ASSERT_EQ(RegCreateKeyExW(second.get(), L"Child", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &child, nullptr),
              ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_directory(folder / "Child"));
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
    // Released first so the UniqueHKEY does not close the handle a second time; second is closed
    // by its destructor.
    EXPECT_EQ(RegCloseKey(first.release()), ERROR_SUCCESS);
}

TEST(Registry, ConfigFolderFallsBackToHomeWhenUnsetOrRelative)
{
    // An empty optional leaves the variable unset, and the relative value must be ignored, not
    // resolved against the current folder.
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("rel/config")}) {
        test::TempDir home;
        test::ScopedEnv homeEnv("HOME", home.path().string());
        test::ScopedEnv env("XDG_CONFIG_HOME", value);
        UniqueHKEY key;
        ASSERT_EQ(CreateKey(L"Software\\K", key), ERROR_SUCCESS);
        EXPECT_TRUE(fs::is_directory(home / ".config/Software/K")) << value.value_or("<unset>");
        EXPECT_FALSE(fs::exists("rel"));
    }
}

TEST(Registry, RefusedPermissionIsAccessDeniedOtherFailuresAreNot)
{
    test::TempDir temp;
    {
        // No folder can be made below a file; that failure is expected as ERROR_PATH_NOT_FOUND,
        // not as access denied.
        test::ScopedEnv env("XDG_CONFIG_HOME", test::PathBelowFile(temp));
        UniqueHKEY key;
        const LSTATUS result = CreateKey(kKeyPath, key);
        EXPECT_EQ(result, ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(key, nullptr);
    }
    test::DeniedFolder denied;
    // Where no folder refuses this user, the access-denied half cannot be shown.
    if (!denied.Path()) {
        GTEST_SKIP() << "no folder refuses creation to this user";
    }
    test::ScopedEnv env("XDG_CONFIG_HOME", *denied.Path());
    UniqueHKEY key;
    EXPECT_EQ(CreateKey(kKeyPath, key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(key, nullptr);
}

TEST(Registry, ExistingKeyThatCannotBeChangedIsAccessDenied)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permission bits do not stop the superuser";
    }
    test::TempDir temp;
    test::ScopedEnv env("XDG_CONFIG_HOME", temp.path().string());
    fs::create_directories(temp / "Software/ReadOnly");
    // Read and search only: the folder exists and can be entered but not written, and opening it
    // with KEY_ALL_ACCESS is refused.
    fs::permissions(temp / "Software/ReadOnly", fs::perms::owner_read | fs::perms::owner_exec);
    UniqueHKEY key;
    EXPECT_EQ(CreateKey(L"Software\\ReadOnly", key), ERROR_ACCESS_DENIED);
    // Write permission is given back so the TempDir can delete the folder.
    fs::permissions(temp / "Software/ReadOnly", fs::perms::owner_all);
}

TEST(Registry, RejectsKeyPathsThatAreNotPlainFolderNames)
{
    test::TempDir temp;
    test::ScopedEnv env("XDG_CONFIG_HOME", (temp / "config").string());
    // Empty path, leading or trailing separator, empty component, dot and dot-dot components, and
    // a forward slash inside a name.
    for (const wchar_t* path : {L"", L"\\Software", L"Software\\", L"A\\\\B", L"..", L"A\\..\\..\\B", L".", L"A/B"}) {
        UniqueHKEY key;
        EXPECT_EQ(CreateKey(path, key), ERROR_INVALID_PARAMETER) << kernel::WideToUtf8(path);
        EXPECT_EQ(key, nullptr);
    }
    // Validation happens before the config folder itself is created.
    EXPECT_FALSE(fs::exists(temp / "config"));

    HKEY raw = nullptr;
    // A nonzero reserved argument, an options value other than REG_OPTION_NON_VOLATILE, and a null
    // result pointer are each rejected.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"K", 1, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &raw, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"K", 0, nullptr, 1, KEY_ALL_ACCESS, nullptr, &raw, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"K", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    // A null handle is refused, while closing the predefined root succeeds.
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST(Registry, ErrnoValuesMapToCodes)
{
    struct Case {
        int error;
        LSTATUS code;
    };
    for (const Case& c : {Case{0, ERROR_SUCCESS}, Case{EACCES, ERROR_ACCESS_DENIED}, Case{EPERM, ERROR_ACCESS_DENIED},
                          Case{EROFS, ERROR_ACCESS_DENIED}, Case{ENOTDIR, ERROR_PATH_NOT_FOUND},
                          Case{ENOSPC, ERROR_DISK_FULL}, Case{EIO, ERROR_GEN_FAILURE}}) {
        EXPECT_EQ(ErrorCodeFromErrno(c.error), c.code) << c.error;
    }
}
