#include "MatChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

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

// Waits for the child to end; true when it exited with status 0.
bool Reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

bool ChildInput::WaitReadable()
{
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
        if (polled > 0) {
            return true;
        }
        if (polled < 0 && errno != EINTR) {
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

bool RunInChild(const std::function<bool(ChildOutput&)>& child, const std::function<bool(ChildInput&)>& parent,
                std::chrono::steady_clock::duration timeLimit)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The child: no exit handlers of the parent's libraries run here.
        ::close(fds[0]);
        ChildOutput output(fds[1]);
        const bool ok = child(output);
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    ChildInput input(fds[0], std::chrono::steady_clock::now() + timeLimit);
    // Nothing may follow what the parent took.
    const bool ok = parent(input) && input.AtEnd();
    ::close(fds[0]);
    if (!ok) {
        ::kill(pid, SIGKILL);
    }
    return Reap(pid) && ok;
}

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
    if (array.data && !out.Write(array.data.get(), array.numel * ElementSize(array.classId) * (array.complex ? 2 : 1))) {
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
    if (array->data && !in.Read(array->data.get(), array->numel * ElementSize(id) * (array->complex ? 2 : 1))) {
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
