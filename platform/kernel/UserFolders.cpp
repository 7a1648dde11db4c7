#include "UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kernel {
namespace {

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// The base folder named by the environment variable, or <home>/<fallback>.
// Relative values are ignored, as the base-directory rules ask.
std::string BaseFolder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    if (IsAbsolute(value)) {
        return value;
    }
    std::string home = UserHomeFolder();
    if (home.empty()) {
        return home;
    }
    if (home.back() != '/') {
        home += '/';
    }
    return home + fallback;
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string UserHomeFolder()
{
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home)) {
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found != nullptr && IsAbsolute(found->pw_dir)) {
        return found->pw_dir;
    }
    return {};
}

std::string UserConfigFolder() { return BaseFolder("XDG_CONFIG_HOME", ".config"); }

std::string UserDataFolder() { return BaseFolder("XDG_DATA_HOME", ".local/share"); }

int CreateFolderTree(const std::string& path, mode_t mode)
{
    if (path.empty()) {
        return ENOENT;
    }
    // Each prefix that ends before a '/' (and the whole path) is created in
    // turn; a prefix that already exists must be a folder.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && prefix.back() != '/') {
            if (::mkdir(prefix.c_str(), mode) != 0) {
                const int error = errno;
                if (error != EEXIST) {
                    return error;
                }
                if (!IsFolder(prefix)) {
                    return ENOTDIR;
                }
            }
        }
        if (end == std::string::npos) {
            return 0;
        }
    }
}

} // namespace kernel
