#pragma once
// Folders in which nothing can be created, for tests of how creation
// failures are reported.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "TempFiles.h"

namespace test {

// A path whose creation is refused for lack of permission. An ordinary user
// gets a path inside a folder without write permission. Permission bits do
// not stop the superuser, who gets a path inside the kernel's sysfs folder,
// where no one may create folders. Path() is nullopt when neither works.
class DeniedFolder {
public:
    DeniedFolder()
    {
        if (::geteuid() != 0) {
            const std::filesystem::path locked = temp_ / "locked";
            std::filesystem::create_directory(locked);
            ::chmod(locked.c_str(), 0500);
            path_ = (locked / "inside").string();
            return;
        }
        constexpr long kSysfsMagic = 0x62656572;
        struct statfs info {};
        if (::statfs("/sys", &info) == 0 && info.f_type == kSysfsMagic) {
            path_ = "/sys/kelvo-test-denied";
        }
    }
    ~DeniedFolder()
    {
        std::error_code ec;
        std::filesystem::permissions(temp_ / "locked", std::filesystem::perms::owner_all, ec);
    }
    DeniedFolder(const DeniedFolder&) = delete;
    DeniedFolder& operator=(const DeniedFolder&) = delete;

    const std::optional<std::string>& Path() const { return path_; }

private:
    TempDir temp_;
    std::optional<std::string> path_;
};

// A path below a regular file: creating it fails, but not for permission.
inline std::string PathBelowFile(const TempDir& temp)
{
    WriteAll(temp / "plain-file", "not a folder");
    return (temp / "plain-file" / "below").string();
}

} // namespace test
