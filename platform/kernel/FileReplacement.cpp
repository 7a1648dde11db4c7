#include "FileReplacement.h"

#include "KernelTesting.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/capability.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kernel {
namespace {

// The folder part of a path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the link `link`, described by `st`, may be followed: in a folder
// that everyone may write to and that has the sticky bit (a shared one, such
// as /tmp), only a link of this user's or of the folder's owner is. Anyone
// may plant a link there under the name another user is about to write;
// following it would let that user's write replace whatever file the link
// names. The kernel applies this rule to the links it follows itself; these
// are followed by hand, so it is applied here.
bool MayFollowLink(const std::string& link, const struct stat& st)
{
    struct stat folder {};
    if (::stat(FolderOf(link).c_str(), &folder) != 0) {
        return true;
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || st.st_uid == ::geteuid() || st.st_uid == folder.st_uid;
}

// Whether every link the path `name` passes through, in its folders or as
// its last part, and every link those lead to, may be followed
// (MayFollowLink). The path is walked one part at a time from the working
// folder or the root, the way the kernel walks it. A path that cannot be
// walked (a part missing, a link that cannot be read, too many links) is
// left to the resolution, which refuses it in its own words where it must.
bool MayFollowLinksOf(const char* name)
{
    std::string walked; // the parts passed, links resolved; "" is the root
    if (name[0] != '/') {
        std::array<char, PATH_MAX> cwd{};
        if (::getcwd(cwd.data(), cwd.size()) == nullptr) {
            return true;
        }
        walked = cwd.data();
        if (walked == "/") {
            walked.clear();
        }
    }
    std::string rest = name;
    for (int followed = 0; !rest.empty();) {
        const std::size_t slash = rest.find('/');
        const std::string part = rest.substr(0, slash);
        rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            walked.erase(std::min(walked.size(), walked.rfind('/')));
            continue;
        }
        const std::string path = walked + "/" + part;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            walked = path;
            continue;
        }
        if (!MayFollowLink(path, st)) {
            return false;
        }
        std::array<char, PATH_MAX> target{};
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size() || ++followed > 40) {
            return true;
        }
        if (target[0] == '/') {
            walked.clear();
        }
        rest = std::string(target.data(), static_cast<std::size_t>(n)) + "/" + rest;
    }
    return true;
}

// The file a name stands for: a symbolic link is followed to its end, so that
// the file it names is replaced and the link kept. A dangling link, one
// whose file does not exist, stays as it is (its name is then replaced). A
// link that cannot be followed to its end gives an empty name (errno set):
// one whose file has a path longer than one path argument takes
// (ENAMETOOLONG), a loop, a folder on its way that may not be searched, a
// regular file where a folder should be; replacing such a link would leave
// the file it may name as it was. So does a name whose path passes through
// a link another user planted in a shared folder (EACCES), which is not
// followed at all.
std::string ResolveTarget(const char* name)
{
    if (!MayFollowLinksOf(name)) {
        errno = EACCES;
        return {};
    }
    struct stat st {};
    if (::lstat(name, &st) != 0 || !S_ISLNK(st.st_mode)) {
        return name;
    }
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(name, nullptr), &std::free);
    if (real) {
        return real.get();
    }
    if (errno == ENOENT) {
        return name;
    }
    return {};
}

// Whether this process may take the name of `existing`, a file in the
// folder open as descriptor `folder`, from it. In a folder with the sticky
// bit (a shared one, such as /tmp), only the file's owner, the folder's
// owner or a process with CAP_FOWNER may; anyone else who may write there
// can still give the file a second name, but could not remove that name
// again. A folder that cannot be examined is left to the rename to judge.
bool MayReplaceIn(int folder, const struct stat& existing)
{
    struct stat info {};
    if (::fstat(folder, &info) != 0 || (info.st_mode & S_ISVTX) == 0) {
        return true;
    }
    const uid_t user = ::geteuid();
    if (existing.st_uid == user || info.st_uid == user) {
        return true;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> capabilities{};
    return ::syscall(SYS_capget, &header, capabilities.data()) == 0 &&
           (capabilities[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// A name no other file in the folder has yet (27 bytes), made without
// allocating, so that a SignalCleanupHold may make one.
using ShortName = std::array<char, 32>;
ShortName CandidateName()
{
    static std::atomic<std::uint64_t> counter{0};
    const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t mixed = (ticks * 0x9E3779B97F4A7C15ULL) ^ (counter.fetch_add(1) << 20) ^
                                static_cast<std::uint64_t>(::getpid());
    ShortName name{};
    std::snprintf(name.data(), name.size(), ".kelvo-%016llx.tmp", static_cast<unsigned long long>(mixed));
    return name;
}

// The file-system faults that tests switch on.
struct Faults {
    std::mutex mutex;
    std::string closeFailsFor;
    std::string renameFailsFor;
    bool hardLinksFail = false;
};
Faults& TheFaults()
{
    static Faults faults;
    return faults;
}

// Whether any fault is switched on. Without faults, the checks take no lock:
// they run in SignalCleanupHolds, which a handler that interrupted a thread
// holding that lock would wait for.
std::atomic<bool> anyFault{false};

void NoteFaults(const Faults& faults)
{
    anyFault = !faults.closeFailsFor.empty() || !faults.renameFailsFor.empty() || faults.hardLinksFail;
}

bool NameEndsWith(const std::string& name, const std::string& end)
{
    return !end.empty() && std::string_view(name).ends_with(end);
}

bool InjectedFault(std::string Faults::*which, const std::string& target)
{
    if (!anyFault) {
        return false;
    }
    Faults& faults = TheFaults();
    const std::lock_guard lock(faults.mutex);
    return NameEndsWith(target, faults.*which);
}

// Gives the file called existing in the folder the second name `name`.
int HardLink(int folder, const std::string& existing, const char* name)
{
    if (anyFault) {
        Faults& faults = TheFaults();
        const std::lock_guard lock(faults.mutex);
        if (faults.hardLinksFail) {
            errno = EPERM;
            return -1;
        }
    }
    return ::linkat(folder, existing.c_str(), folder, name, 0);
}

} // namespace

std::string ResolvedTarget(const char* utf8Name) { return ResolveTarget(utf8Name); }

namespace testing {

void SetCloseFailsFor(const std::string& nameEnd)
{
    const std::lock_guard lock(TheFaults().mutex);
    TheFaults().closeFailsFor = nameEnd;
    NoteFaults(TheFaults());
}

void SetRenameFailsFor(const std::string& nameEnd)
{
    const std::lock_guard lock(TheFaults().mutex);
    TheFaults().renameFailsFor = nameEnd;
    NoteFaults(TheFaults());
}

void SetHardLinksFail(bool fail)
{
    const std::lock_guard lock(TheFaults().mutex);
    TheFaults().hardLinksFail = fail;
    NoteFaults(TheFaults());
}

} // namespace testing

int FileReplacement::Begin(const char* utf8Target)
{
    Abandon();
    DropPrevious();
    if (utf8Target == nullptr || *utf8Target == '\0') {
        errno = ENOENT;
        return -1;
    }
    std::string target = ResolveTarget(utf8Target);
    if (target.empty()) {
        return -1;
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
        if (!S_ISREG(existing.st_mode)) {
            errno = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
            return -1;
        }
        if (::access(target.c_str(), W_OK) != 0) {
            return -1;
        }
    } else if (errno != ENOENT) {
        return -1;
    }
    std::string folderPath = FolderOf(target);
    const std::size_t slash = target.rfind('/');
    std::string targetName = slash == std::string::npos ? target : target.substr(slash + 1);
    if (targetName.empty()) {
        errno = ENOENT;
        return -1;
    }
    folder_ = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        return -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const ShortName candidate = CandidateName();
        int fd;
        {
            // Registered with the file made, so that no moment leaves it to
            // a signal; a name another file has is dropped again at once.
            const SignalCleanupHold hold;
            temporaryCleanup_.RemoveOnSignal(folder_, candidate.data());
            fd = ::openat(folder_, candidate.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                temporaryCleanup_.Clear();
            }
        }
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) {
                continue;
            }
            ReleaseFolder();
            return -1;
        }
        if (exists) {
            // Best effort: the file keeps the permissions it had, but not
            // the set-user-ID, set-group-ID and sticky bits: the new file
            // belongs to whoever writes it, not to the previous file's owner.
            (void)::fchmod(fd, existing.st_mode & 0777);
        }
        folderPath_ = std::move(folderPath);
        target_ = std::move(target);
        targetName_ = std::move(targetName);
        temporary_ = candidate.data();
        return fd;
    }
    ReleaseFolder();
    errno = EEXIST;
    return -1;
}

int FileReplacement::PutInPlace() const
{
    if (InjectedFault(&Faults::renameFailsFor, target_)) {
        errno = EIO;
        return -1;
    }
    return ::renameat(folder_, temporary_.c_str(), folder_, targetName_.c_str());
}

bool FileReplacement::Commit()
{
    if (!Pending()) {
        errno = EINVAL;
        return false;
    }
    int renamed;
    {
        const SignalCleanupHold hold;
        renamed = PutInPlace();
        if (renamed == 0) {
            temporaryCleanup_.Clear();
        }
    }
    if (renamed != 0) {
        const int error = errno;
        Abandon();
        errno = error;
        return false;
    }
    temporary_.clear();
    ReleaseFolder();
    return true;
}

bool FileReplacement::KeepPrevious(const char* previous, bool& movedAside)
{
    // The previous file gets a second name (a hard link), so that its own
    // name goes straight from the old file to the new one. Where hard links
    // cannot be made, it is moved aside instead. A signal puts the previous
    // file back under its name, whether it is a second name of it or was
    // moved aside.
    previousCleanup_.PutBackOnSignal(folder_, previous, targetName_);
    if (HardLink(folder_, targetName_, previous) == 0) {
        return true;
    }
    if (errno != EEXIST && ::renameat(folder_, targetName_.c_str(), folder_, previous) == 0) {
        movedAside = true;
        return true;
    }
    previousCleanup_.Clear();
    return false;
}

bool FileReplacement::CommitKeepingPrevious()
{
    DropPrevious();
    if (!Pending()) {
        errno = EINVAL;
        return false;
    }
    ShortName kept{};
    const char* previous = nullptr;
    {
        // One step for the handler: the previous file kept and the new one
        // in its place, or neither.
        const SignalCleanupHold hold;
        bool movedAside = false;
        struct stat existing {};
        if (::fstatat(folder_, targetName_.c_str(), &existing, 0) == 0) {
            if (!MayReplaceIn(folder_, existing)) {
                // Refused before the file gets a second name that this
                // process could not remove again.
                Abandon();
                errno = EPERM;
                return false;
            }
            for (int attempt = 0; attempt < 100; ++attempt) {
                kept = CandidateName();
                if (KeepPrevious(kept.data(), movedAside)) {
                    previous = kept.data();
                    break;
                }
                if (errno != EEXIST) {
                    break;
                }
            }
            if (previous == nullptr) {
                Abandon(); // keeps errno
                return false;
            }
        } else if (errno != ENOENT) {
            Abandon();
            return false;
        } else {
            // Nothing was there: a signal before the pair is complete removes
            // the new file again.
            previousCleanup_.RemoveOnSignal(folder_, targetName_);
        }
        if (PutInPlace() != 0) {
            const int error = errno;
            if (movedAside) {
                (void)::renameat(folder_, previous, folder_, targetName_.c_str());
            } else if (previous != nullptr) {
                ::unlinkat(folder_, previous, 0);
            }
            previousCleanup_.Clear();
            Abandon();
            errno = error;
            return false;
        }
        temporaryCleanup_.Clear();
    }
    temporary_.clear();
    keepsPrevious_ = true;
    previous_ = previous != nullptr ? previous : "";
    return true;
}

bool FileReplacement::RestorePrevious()
{
    if (!keepsPrevious_) {
        errno = EINVAL;
        return false;
    }
    bool restored;
    {
        const SignalCleanupHold hold;
        restored = previous_.empty()
                       ? ::unlinkat(folder_, targetName_.c_str(), 0) == 0 || errno == ENOENT
                       : ::renameat(folder_, previous_.c_str(), folder_, targetName_.c_str()) == 0;
        previousCleanup_.Clear();
    }
    const int error = errno;
    keepsPrevious_ = false;
    previous_.clear();
    ReleaseFolder();
    errno = error;
    return restored;
}

bool FileReplacement::CommitCompleting(FileReplacement& pair)
{
    const SignalCleanupHold hold;
    if (!Commit()) {
        return false;
    }
    pair.KeepCommittedOnSignal();
    return true;
}

void FileReplacement::KeepCommittedOnSignal()
{
    if (keepsPrevious_) {
        // The previous file is only removed; where there was none, nothing
        // is left to do.
        if (previous_.empty()) {
            previousCleanup_.Clear();
        } else {
            previousCleanup_.RemoveOnlyOnSignal();
        }
    }
}

void FileReplacement::DropPrevious()
{
    if (keepsPrevious_) {
        const int error = errno;
        {
            const SignalCleanupHold hold;
            KeepCommittedOnSignal();
            if (!previous_.empty()) {
                ::unlinkat(folder_, previous_.c_str(), 0);
            }
            previousCleanup_.Clear();
        }
        keepsPrevious_ = false;
        previous_.clear();
        ReleaseFolder();
        errno = error;
    }
}

bool FileReplacement::CloseDescriptor(int fd) const
{
    const bool injected = Pending() && InjectedFault(&Faults::closeFailsFor, target_);
    if (::close(fd) != 0 && errno != EINTR) {
        return false;
    }
    if (injected) {
        errno = EIO;
        return false;
    }
    return true;
}

void FileReplacement::Abandon()
{
    if (Pending()) {
        const int error = errno;
        {
            const SignalCleanupHold hold;
            ::unlinkat(folder_, temporary_.c_str(), 0);
            temporaryCleanup_.Clear();
        }
        temporary_.clear();
        ReleaseFolder();
        errno = error;
    }
}

std::string FileReplacement::TemporaryName() const
{
    if (!Pending()) {
        return {};
    }
    std::string path = (folderPath_ == "/" ? std::string() : folderPath_) + "/" + temporary_;
    if (path.size() < PATH_MAX) {
        return path;
    }
    return "/proc/self/fd/" + std::to_string(folder_) + "/" + temporary_;
}

void FileReplacement::ReleaseFolder()
{
    if (folder_ >= 0 && !Pending() && !keepsPrevious_) {
        const int error = errno;
        ::close(folder_);
        folder_ = -1;
        errno = error;
    }
}

} // namespace kernel
