/*
 * Tests CWRegistry::Initialize with XDG_CONFIG_HOME redirected. It must create the key folder
 * "Software/Kelvo Systems/Kelvo File Converter", leave key non-null and set appType to 117.
 * Repeated calls must not add open descriptors. A failure must raise an error whose call stack is
 * "CWRegistry::Initialize\n" and leave key null. The administrator-privilege sentence is added
 * only when access is denied.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Environment.h"
#include "FolderFaults.h"
#include "TestSupport.h"
#include "WRegistry.h"

namespace fs = std::filesystem;

namespace {

std::size_t OpenFileCount()
{
    // Counts the entries of /proc/self/fd. The iterator's own descriptor is counted each time, so
    // two counts taken this way can be compared.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

} // namespace

TEST(WRegistry, CreatesTheKeyAndOpensItAgainOnTheNextStart)
{
    test::TempDir temp;
    test::ScopedEnv env("XDG_CONFIG_HOME", (temp / "config").string());
    ASSERT_EQ(test::CatchError([] { CWRegistry::Initialize(); }), nullptr);
    EXPECT_NE(CWRegistry::key, nullptr);
    EXPECT_EQ(CWRegistry::appType, 117);
    EXPECT_TRUE(fs::is_directory(temp / "config/Software/Kelvo Systems/Kelvo File Converter"));

    // Running again closes the key it holds before opening the existing one.
    const std::size_t open = OpenFileCount();
    // If each of these three calls kept its old key open, the count would rise by three.
    for (int start = 0; start < 3; ++start) {
        ASSERT_EQ(test::CatchError([] { CWRegistry::Initialize(); }), nullptr);
        EXPECT_NE(CWRegistry::key, nullptr);
    }
    EXPECT_EQ(OpenFileCount(), open);
}

TEST(WRegistry, KeyBelowAVeryLongConfigFolderIsCreated)
{
    test::TempDir temp;
    // The two parts alone are 300 characters, past the classic 260-character limit.
    const fs::path config = temp / std::string(150, 'c') / std::string(150, 'd');
    test::ScopedEnv env("XDG_CONFIG_HOME", config.string());
    ASSERT_EQ(test::CatchError([] { CWRegistry::Initialize(); }), nullptr);
    EXPECT_TRUE(fs::is_directory(config / "Software/Kelvo Systems/Kelvo File Converter"));
}

TEST(WRegistry, FailuresNameAdministratorPrivilegeOnlyWhenAccessIsDenied)
{
    test::TempDir temp;
    {
        test::ScopedEnv env("XDG_CONFIG_HOME", test::PathBelowFile(temp));
        test::ExpectError([] { CWRegistry::Initialize(); }, "Error initializing the registry.",
                          "CWRegistry::Initialize\n");
        EXPECT_EQ(CWRegistry::key, nullptr);
    }
    test::DeniedFolder denied;
    // Skipped where no folder refuses creation, for example when running with full rights.
    if (!denied.Path()) {
        GTEST_SKIP() << "no folder refuses creation to this user";
    }
    test::ScopedEnv env("XDG_CONFIG_HOME", *denied.Path());
    test::ExpectError([] { CWRegistry::Initialize(); },
                      "Error initializing the registry. Please login as a user with administrator privilege on "
                      "this computer.",
                      "CWRegistry::Initialize\n");
    EXPECT_EQ(CWRegistry::key, nullptr);
}
