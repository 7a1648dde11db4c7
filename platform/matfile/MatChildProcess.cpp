#include "MatChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "AddressSanitizer.h"

namespace matfile::detail {

namespace {

// Deeper nesting than the layer reads is refused on both sides.
constexpr int kMaxDepth = 32;
constexpr std::uint64_t kMaxRank = 64;
constexpr std::uint64_t kMaxFieldNameBytes = 4096;

template <class T>
bool Put(ChildOutput& out, T value)
{
    return out.Write(&value, sizeof value);
}

template <class T>
bool Get(ChildInput& in, T& value)
{
    return in.Read(&value, sizeof value);
}

// Exit statuses of a child that did not succeed.
constexpr int kFailedStatus = 1;
constexpr int kOutOfTimeStatus = 3;
constexpr int kOutOfMemoryStatus = 4;

// Set in a running child (it has one thread).
bool g_inChild = false;
bool g_addressSpaceLimited = false;
bool g_childOutOfMemory = false;

void OnChildOutOfMemory()
{
    // The parent's new handler reports by throwing into the parent's code,
    // which a child must never run: a child out of memory just ends.
    ::_exit(kOutOfMemoryStatus);
}

// The bytes of address space the process maps now; 0 when it cannot be read.
std::uint64_t MappedBytes()
{
    unsigned long long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu", &pages) != 1) {
            pages = 0;
        }
        std::fclose(statm);
    }
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Limits the address space to what the process maps now and `bytes` more;
// only raises a limit already set. False when the limit cannot be set.
bool LimitAddressSpace(std::uint64_t bytes)
{
    rlimit limit{};
    const std::uint64_t mapped = MappedBytes();
    if (mapped == 0 || ::getrlimit(RLIMIT_AS, &limit) != 0) {
        return false;
    }
    const std::uint64_t wanted = bytes > RLIM_INFINITY - 1 - mapped ? RLIM_INFINITY - 1 : mapped + bytes;
    if (g_addressSpaceLimited && wanted <= limit.rlim_cur) {
        return true;
    }
    // The hard limit stays, so that the child can allow itself more.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(wanted));
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// The last thing a child that succeeded writes: a reply without it is not
// complete, whatever came before.
constexpr std::uint32_t kEndOfReply = 0x454E4421;

// CPU seconds past its allowance before the kernel kills a child whose
// SIGXCPU did not end it.
constexpr rlim_t kHardLimitGrace = 2;

void OnCpuTimeUsedUp(int /*signal*/) { ::_exit(kOutOfTimeStatus); }

// Sets up a new child: it is killed when the thread that forked it ends
// (its process killed, terminated or crashed), which is checked again after
// setting it up, in case the parent ended first; and it may use cpuTime of
// CPU, after which SIGXCPU ends it with kOutOfTimeStatus. False when the
// parent is gone or a limit cannot be set. With an address space given, it
// may map that much beyond what it holds now; an allocation it cannot have
// ends it with kOutOfMemoryStatus.
bool PrepareChild(pid_t parent, std::chrono::seconds cpuTime, std::uint64_t addressSpace)
{
    g_inChild = true;
    std::set_new_handler(&OnChildOutOfMemory);
    // AddressSanitizer reserves terabytes of address space for its shadow
    // memory and maps its own allocator's regions: an address-space limit
    // would fail it, not the reading.
    if (addressSpace != 0 && !kernel::kAddressSanitizer) {
        if (!LimitAddressSpace(addressSpace)) {
            return false;
        }
        g_addressSpaceLimited = true;
    }
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = &OnCpuTimeUsedUp;
    sigemptyset(&action.sa_mask);
    sigset_t cpuSignal;
    sigemptyset(&cpuSignal);
    sigaddset(&cpuSignal, SIGXCPU);
    if (::sigaction(SIGXCPU, &action, nullptr) != 0 || ::pthread_sigmask(SIG_UNBLOCK, &cpuSignal, nullptr) != 0) {
        return false;
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_CPU, &limit) != 0) {
        return false;
    }
    // The hard limit stays, so that the child can allow itself more.
    limit.rlim_cur = std::min(limit.rlim_max, static_cast<rlim_t>(std::max<std::int64_t>(cpuTime.count(), 1)));
    return ::setrlimit(RLIMIT_CPU, &limit) == 0;
}

// A forked child, seen from the parent: killed by a handle to the process
// itself where the system has one (pidfd), so that the signal cannot reach
// another process that took the number of a child reaped elsewhere.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid(pid), pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)))
    {
        // Already reaped by the system (SIGCHLD ignored): nothing to kill.
        gone = pidfd < 0 && errno == ESRCH;
    }
    ~ChildProcess()
    {
        if (pidfd >= 0) {
            ::close(pidfd);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void Kill() const
    {
        if (pidfd >= 0) {
            ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        } else if (!gone) {
            ::kill(pid, SIGKILL);
        }
    }

    // Waits for the child to end; its wait status, or nothing when it
    // cannot be collected (SIGCHLD ignored, or the child reaped elsewhere).
    std::optional<int> Reap() const
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                return std::nullopt;
            }
        }
        return status;
    }

private:
    pid_t pid;
    int pidfd;
    bool gone = false;
};

// ---- Shared memory ---------------------------------------------------------

std::uint64_t PageRounded(std::uint64_t bytes)
{
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

void Unmap(void* data, std::size_t bytes) { ::munmap(data, bytes); }

// The memory file a child's large data goes into, made by the parent before
// the fork; -1 where the system has none (the data then goes through the
// pipe). Sealing lets the child make sure, before the parent maps any of it,
// that the file can no longer shrink under the parent's mappings.
int MakeSharedFile() { return ::memfd_create("kelvo-mat-child", MFD_CLOEXEC | MFD_ALLOW_SEALING); }

// The arena of the running child (it has one thread); null in the parent.
SharedArena* g_childArena = nullptr;

RawBuffer AllocateInChildArena(std::size_t bytes);

} // namespace

// Each allocation takes whole pages at the end of the shared file, mapped
// on its own, so that the parent can map exactly its pages.
class SharedArena {
public:
    explicit SharedArena(int fd) : fd(fd) {}

    RawBuffer Allocate(std::size_t bytes)
    {
        const std::uint64_t length = PageRounded(bytes);
        if (::ftruncate(fd, static_cast<off_t>(size + length)) != 0) {
            return nullptr;
        }
        // Every page is written by the reader: taken at once, not fault by fault.
        void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd,
                            static_cast<off_t>(size));
        if (data == MAP_FAILED) {
            if (errno == ENOMEM) {
                NoteChildOutOfMemory();
            }
            return nullptr;
        }
        regions.push_back({data, size});
        size += length;
        return RawBuffer(static_cast<unsigned char*>(data), DataDeleter{&Unmap, bytes});
    }

    std::optional<std::uint64_t> OffsetOf(const void* data)
    {
        for (const Region& region : regions) {
            if (region.data == data) {
                // Once the parent may map the file, it must not shrink.
                if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0) {
                    return std::nullopt;
                }
                return region.offset;
            }
        }
        return std::nullopt;
    }

private:
    struct Region {
        const void* data;
        std::uint64_t offset;
    };
    int fd;
    std::uint64_t size = 0;
    std::vector<Region> regions;
};

namespace {

RawBuffer AllocateInChildArena(std::size_t bytes) { return g_childArena->Allocate(bytes); }

// What the child's wait status (when there is one) and its reply say.
ChildOutcome OutcomeOf(const std::optional<int>& status, bool completeReply, bool hung)
{
    if (hung) {
        return ChildOutcome::OutOfTime;
    }
    if (!status) {
        return completeReply ? ChildOutcome::Succeeded : ChildOutcome::Failed;
    }
    if ((WIFEXITED(*status) && WEXITSTATUS(*status) == kOutOfTimeStatus) ||
        (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGXCPU)) {
        return ChildOutcome::OutOfTime;
    }
    if (!completeReply && WIFEXITED(*status) && WEXITSTATUS(*status) == kOutOfMemoryStatus) {
        return ChildOutcome::OutOfMemory;
    }
    const bool exitedWell = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    return completeReply && exitedWell ? ChildOutcome::Succeeded : ChildOutcome::Failed;
}

} // namespace

bool WriteAll(int fd, const void* data, std::size_t n)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (n > 0) {
        const ssize_t put = ::write(fd, bytes, n);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        bytes += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

std::optional<std::uint64_t> ChildOutput::SharedOffset(const void* data)
{
    return shared != nullptr ? shared->OffsetOf(data) : std::nullopt;
}

ChildInput::ChildInput(int fd, pid_t pid, std::chrono::milliseconds idleLimit, int sharedFd)
    : fd(fd), pid(pid), idleLimit(idleLimit), sharedFd(sharedFd), lastProgress(std::chrono::steady_clock::now())
{
}

RawBuffer ChildInput::MapShared(std::uint64_t offset, std::size_t bytes)
{
    struct stat file {};
    if (sharedFd < 0 || bytes == 0 || PageRounded(offset) != offset || ::fstat(sharedFd, &file) != 0 ||
        (::fcntl(sharedFd, F_GET_SEALS) & F_SEAL_SHRINK) == 0) {
        return nullptr;
    }
    const auto fileBytes = static_cast<std::uint64_t>(file.st_size);
    if (offset > fileBytes || PageRounded(bytes) > fileBytes - offset) {
        return nullptr;
    }
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, sharedFd,
                        static_cast<off_t>(offset));
    if (data == MAP_FAILED) {
        return nullptr;
    }
    return RawBuffer(static_cast<unsigned char*>(data), DataDeleter{&Unmap, bytes});
}

std::chrono::nanoseconds ChildInput::ChildCpuTime() const
{
    clockid_t clock{};
    timespec used{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0) {
        return std::chrono::nanoseconds(-1);
    }
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

bool ChildInput::WaitReadable()
{
    using namespace std::chrono;
    // Short enough to notice a hung child soon after the idle limit.
    const auto interval = std::clamp(duration_cast<milliseconds>(idleLimit / 4), milliseconds(10), milliseconds(1000));
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(interval.count()));
        const auto now = steady_clock::now();
        if (polled > 0) {
            lastProgress = now;
            return true;
        }
        if (polled < 0 && errno != EINTR) {
            return false;
        }
        // Nothing yet: a child that used CPU since the last look is working,
        // however busy the machine keeps it. (Where its CPU time cannot be
        // read, the idle limit bounds the wait for each piece of its reply.)
        const nanoseconds used = ChildCpuTime();
        if (used != lastCpuTime) {
            lastCpuTime = used;
            lastProgress = now;
        } else if (now - lastProgress >= idleLimit) {
            hung = true;
            return false;
        }
    }
}

bool ChildInput::Read(void* data, std::size_t n)
{
    auto* bytes = static_cast<unsigned char*>(data);
    while (n > 0) {
        if (!WaitReadable()) {
            return false;
        }
        const ssize_t got = ::read(fd, bytes, n);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool ChildInput::AtEnd()
{
    unsigned char extra = 0;
    for (;;) {
        if (!WaitReadable()) {
            return false;
        }
        const ssize_t got = ::read(fd, &extra, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got == 0;
    }
}

ChildOutcome RunInChild(const std::function<bool(ChildOutput&)>& child, const std::function<bool(ChildInput&)>& parent,
                        ChildLimits limits)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return ChildOutcome::Failed;
    }
    const int sharedFd = MakeSharedFile();
    const pid_t parentPid = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        if (sharedFd >= 0) {
            ::close(sharedFd);
        }
        return ChildOutcome::Failed;
    }
    if (pid == 0) {
        // The child: no exit handlers of the parent's libraries run here.
        ::close(fds[0]);
        if (!PrepareChild(parentPid, limits.cpuTime, limits.addressSpace)) {
            ::_exit(kFailedStatus);
        }
        SharedArena arena(sharedFd);
        if (sharedFd >= 0) {
            g_childArena = &arena;
            SetLargeDataAllocator(&AllocateInChildArena);
        }
        ChildOutput output(fds[1], sharedFd >= 0 ? &arena : nullptr);
        bool ok = false;
        try {
            ok = child(output) && output.Write(&kEndOfReply, sizeof kEndOfReply);
        } catch (...) {
            // Nothing thrown in a child may reach the parent's code above it.
            ok = false;
        }
        ::_exit(ok ? 0 : g_childOutOfMemory ? kOutOfMemoryStatus : kFailedStatus);
    }
    ::close(fds[1]);
    const ChildProcess process(pid);
    ChildInput input(fds[0], pid, limits.idleTime, sharedFd);
    // The reply ends with its mark, and nothing may follow it.
    std::uint32_t end = 0;
    const bool complete =
        parent(input) && input.Read(&end, sizeof end) && end == kEndOfReply && input.AtEnd();
    ::close(fds[0]);
    // What the parent mapped stays mapped; the rest of the file goes.
    if (sharedFd >= 0) {
        ::close(sharedFd);
    }
    if (!complete) {
        process.Kill();
    }
    return OutcomeOf(process.Reap(), complete, input.Hung());
}

void AllowChildCpuTime(std::chrono::seconds total)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_CPU, &limit) != 0) {
        return;
    }
    const auto wanted = static_cast<rlim_t>(std::max<std::int64_t>(total.count(), 1));
    limit.rlim_cur = std::min(limit.rlim_max, std::max(limit.rlim_cur, wanted));
    // The kernel's own end for a child whose SIGXCPU does not end it.
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max - limit.rlim_cur > kHardLimitGrace) {
        limit.rlim_max = limit.rlim_cur + kHardLimitGrace;
    }
    ::setrlimit(RLIMIT_CPU, &limit);
}

void AllowChildAddressSpace(std::uint64_t bytes)
{
    if (g_addressSpaceLimited) {
        LimitAddressSpace(bytes);
    }
}

void NoteChildOutOfMemory()
{
    if (g_inChild) {
        g_childOutOfMemory = true;
    }
}

bool ChildRanOutOfMemory() { return g_childOutOfMemory; }

namespace {

// How an array's element data follows its head.
enum : std::uint8_t { kDataInPipe = 0, kDataShared = 1 };

std::size_t DataBytes(const mxArray& array)
{
    return array.numel * ElementSize(array.classId) * (array.complex ? 2 : 1);
}

bool SendData(ChildOutput& out, const mxArray& array)
{
    if (const std::optional<std::uint64_t> offset = out.SharedOffset(array.data.get())) {
        return Put(out, kDataShared) && Put(out, *offset);
    }
    return Put(out, kDataInPipe) && out.Write(array.data.get(), DataBytes(array));
}

bool ReceiveData(ChildInput& in, mxArray& array)
{
    std::uint8_t where = 0;
    if (!Get(in, where)) {
        return false;
    }
    if (where == kDataInPipe) {
        return in.Read(array.data.get(), DataBytes(array));
    }
    std::uint64_t offset = 0;
    if (where != kDataShared || !Get(in, offset)) {
        return false;
    }
    array.data = in.MapShared(offset, DataBytes(array));
    return array.data != nullptr;
}

} // namespace

bool SendArray(ChildOutput& out, const mxArray& array, int depth)
{
    if (depth > kMaxDepth || !Put(out, static_cast<std::int32_t>(array.classId)) ||
        !Put(out, static_cast<std::uint8_t>(array.complex)) || !Put(out, static_cast<std::uint64_t>(array.dims.size()))) {
        return false;
    }
    for (const mwSize dim : array.dims) {
        if (!Put(out, static_cast<std::uint64_t>(dim))) {
            return false;
        }
    }
    if (array.data && !SendData(out, array)) {
        return false;
    }
    if (array.classId != mxSTRUCT_CLASS) {
        return true;
    }
    if (!Put(out, static_cast<std::uint64_t>(array.fieldNames.size()))) {
        return false;
    }
    for (const std::string& name : array.fieldNames) {
        if (!Put(out, static_cast<std::uint64_t>(name.size())) || !out.Write(name.data(), name.size())) {
            return false;
        }
    }
    for (const std::unique_ptr<mxArray>& value : array.fieldValues) {
        if (!value || !SendArray(out, *value, depth + 1)) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<mxArray> ReceiveArray(ChildInput& in, int depth)
{
    std::int32_t classId = 0;
    std::uint8_t complex = 0;
    std::uint64_t rank = 0;
    if (depth > kMaxDepth || !Get(in, classId) || !Get(in, complex) || !Get(in, rank) || rank < 2 ||
        rank > kMaxRank || classId < mxUNKNOWN_CLASS || classId > mxFUNCTION_CLASS) {
        return nullptr;
    }
    std::vector<mwSize> dims(rank);
    for (mwSize& dim : dims) {
        std::uint64_t value = 0;
        if (!Get(in, value)) {
            return nullptr;
        }
        dim = static_cast<mwSize>(value);
    }
    const auto id = static_cast<mxClassID>(classId);
    std::unique_ptr<mxArray> array = NewArray(id, complex != 0 && IsNumericClass(id), std::move(dims));
    if (!array) {
        return nullptr;
    }
    if (array->data && !ReceiveData(in, *array)) {
        return nullptr;
    }
    if (id != mxSTRUCT_CLASS) {
        return array;
    }
    std::uint64_t fieldCount = 0;
    if (!Get(in, fieldCount) || (fieldCount != 0 && array->numel > SIZE_MAX / fieldCount)) {
        return nullptr;
    }
    for (std::uint64_t f = 0; f < fieldCount; ++f) {
        std::uint64_t length = 0;
        if (!Get(in, length) || length > kMaxFieldNameBytes) {
            return nullptr;
        }
        std::string name(length, '\0');
        if (!in.Read(name.data(), name.size())) {
            return nullptr;
        }
        array->fieldNames.push_back(std::move(name));
    }
    const std::uint64_t values = array->numel * fieldCount;
    for (std::uint64_t v = 0; v < values; ++v) {
        std::unique_ptr<mxArray> value = ReceiveArray(in, depth + 1);
        if (!value) {
            return nullptr;
        }
        array->fieldValues.push_back(std::move(value));
    }
    return array;
}

} // namespace matfile::detail
