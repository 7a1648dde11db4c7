#include "FileReplacement.h"

#include "KernelTesting.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kernel {
namespace {

// The file a name stands for: a symbolic link is followed to its end, so that
// the file it names is replaced and the link kept. A dangling link stays as
// it is (its name is then replaced).
std::string ResolveTarget(const char* name)
{
    struct stat st {};
    if (::lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) {
        const std::unique_ptr<char, decltype(&std::free)> real(::realpath(name, nullptr), &std::free);
        if (real) {
            return real.get();
        }
    }
    return name;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name no other file in the folder has yet, short enough for any folder.
std::string CandidateName(const std::string& folder)
{
    static std::atomic<std::uint64_t> counter{0};
    const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t mixed = (ticks * 0x9E3779B97F4A7C15ULL) ^ (counter.fetch_add(1) << 20) ^
                                static_cast<std::uint64_t>(::getpid());
    char tail[40];
    std::snprintf(tail, sizeof tail, "/.kelvo-%016llx.tmp", static_cast<unsigned long long>(mixed));
    return (folder == "/" ? std::string() : folder) + tail;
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

bool NameEndsWith(const std::string& name, const std::string& end)
{
    return !end.empty() && std::string_view(name).ends_with(end);
}

bool InjectedFault(std::string Faults::*which, const std::string& target)
{
    Faults& faults = TheFaults();
    const std::lock_guard lock(faults.mutex);
    return NameEndsWith(target, faults.*which);
}

// Renames the written file onto its target.
int PutInPlace(const std::string& written, const std::string& target)
{
    if (InjectedFault(&Faults::renameFailsFor, target)) {
        errno = EIO;
        return -1;
    }
    return ::rename(written.c_str(), target.c_str());
}

int HardLink(const std::string& existing, const std::string& name)
{
    {
        Faults& faults = TheFaults();
        const std::lock_guard lock(faults.mutex);
        if (faults.hardLinksFail) {
            errno = EPERM;
            return -1;
        }
    }
    return ::link(existing.c_str(), name.c_str());
}

} // namespace

namespace testing {

void SetCloseFailsFor(const std::string& nameEnd)
{
    const std::lock_guard lock(TheFaults().mutex);
    TheFaults().closeFailsFor = nameEnd;
}

void SetRenameFailsFor(const std::string& nameEnd)
{
    const std::lock_guard lock(TheFaults().mutex);
    TheFaults().renameFailsFor = nameEnd;
}

void SetHardLinksFail(bool fail)
{
    const std::lock_guard lock(TheFaults().mutex);
    TheFaults().hardLinksFail = fail;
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
    const std::string folder = FolderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = CandidateName(folder);
        // Registered before the file exists, so that no moment leaves it to
        // a signal; a name another file has is dropped again at once.
        temporaryCleanup_.RemoveOnSignal(candidate);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            temporaryCleanup_.Clear();
            if (errno == EEXIST || errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (exists) {
            // Best effort: the file keeps the permissions it had.
            (void)::fchmod(fd, existing.st_mode & 07777);
        }
        target_ = std::move(target);
        temporary_ = std::move(candidate);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

bool FileReplacement::Commit()
{
    if (!Pending()) {
        errno = EINVAL;
        return false;
    }
    if (PutInPlace(temporary_, target_) != 0) {
        const int error = errno;
        Abandon();
        errno = error;
        return false;
    }
    temporary_.clear();
    temporaryCleanup_.Clear();
    return true;
}

bool FileReplacement::CommitKeepingPrevious()
{
    DropPrevious();
    if (!Pending()) {
        errno = EINVAL;
        return false;
    }
    // The previous file gets a second name (a hard link), so that its own
    // name goes straight from the old file to the new one. Where hard links
    // cannot be made, it is moved aside instead.
    std::string previous;
    bool movedAside = false;
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) == 0) {
        const std::string folder = FolderOf(target_);
        int linked = -1;
        for (int attempt = 0; attempt < 100; ++attempt) {
            previous = CandidateName(folder);
            // A signal puts the previous file back under its name, whether
            // it is a second name of it or was moved aside.
            previousCleanup_.PutBackOnSignal(previous, target_);
            linked = HardLink(target_, previous);
            if (linked == 0 || errno != EEXIST) {
                break;
            }
            previousCleanup_.Clear();
        }
        if (linked != 0) {
            if (errno == EEXIST || ::rename(target_.c_str(), previous.c_str()) != 0) {
                previousCleanup_.Clear();
                Abandon(); // keeps errno
                return false;
            }
            movedAside = true;
        }
    } else if (errno != ENOENT) {
        Abandon();
        return false;
    } else {
        // Nothing was there: a signal before the pair is complete removes
        // the new file again.
        previousCleanup_.RemoveOnSignal(target_);
    }
    if (PutInPlace(temporary_, target_) != 0) {
        const int error = errno;
        if (movedAside) {
            (void)::rename(previous.c_str(), target_.c_str());
        } else if (!previous.empty()) {
            ::unlink(previous.c_str());
        }
        previousCleanup_.Clear();
        Abandon();
        errno = error;
        return false;
    }
    temporary_.clear();
    temporaryCleanup_.Clear();
    keepsPrevious_ = true;
    previous_ = std::move(previous);
    return true;
}

bool FileReplacement::RestorePrevious()
{
    if (!keepsPrevious_) {
        errno = EINVAL;
        return false;
    }
    keepsPrevious_ = false;
    const std::string previous = std::move(previous_);
    previous_.clear();
    const bool restored = previous.empty() ? ::unlink(target_.c_str()) == 0 || errno == ENOENT
                                           : ::rename(previous.c_str(), target_.c_str()) == 0;
    previousCleanup_.Clear();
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
        KeepCommittedOnSignal();
        if (!previous_.empty()) {
            ::unlink(previous_.c_str());
        }
        previousCleanup_.Clear();
        keepsPrevious_ = false;
        previous_.clear();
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
        ::unlink(temporary_.c_str());
        temporary_.clear();
        temporaryCleanup_.Clear();
        errno = error;
    }
}

} // namespace kernel
