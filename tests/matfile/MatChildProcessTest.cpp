// The child process that MAT 7.3 files are read in: what it sends arrives
// whole, and a child that crashes, hangs or sends too little gives a failed
// read, never a partial array.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "MatArrayData.h"
#include "MatChildProcess.h"
#include "Sanitizers.h"

namespace {

using namespace matfile::detail;
using namespace std::chrono_literals;

// A 1 x 2 structure with a complex double and a 2 x 1 x 3 int16 field.
std::unique_ptr<mxArray> SampleStruct()
{
    auto s = NewArray(mxSTRUCT_CLASS, false, {1, 2});
    s->fieldNames = {"waveform", "n"};
    for (int element = 0; element < 2; ++element) {
        auto waveform = NewArray(mxDOUBLE_CLASS, true, {3, 1});
        auto n = NewArray(mxINT16_CLASS, false, {2, 1, 3});
        for (std::size_t b = 0; b < 48; ++b) {
            waveform->data[b] = static_cast<unsigned char>(b * 7 + element);
        }
        for (std::size_t b = 0; b < 12; ++b) {
            n->data[b] = static_cast<unsigned char>(200 - b);
        }
        s->fieldValues.push_back(std::move(waveform));
        s->fieldValues.push_back(std::move(n));
    }
    return s;
}

bool SameArray(const mxArray& a, const mxArray& b)
{
    const std::size_t bytes = a.numel * ElementSize(a.classId) * (a.complex ? 2 : 1);
    if (a.classId != b.classId || a.complex != b.complex || a.dims != b.dims || a.fieldNames != b.fieldNames ||
        a.fieldValues.size() != b.fieldValues.size() || (bytes != 0 && std::memcmp(a.data.get(), b.data.get(), bytes))) {
        return false;
    }
    for (std::size_t v = 0; v < a.fieldValues.size(); ++v) {
        if (!SameArray(*a.fieldValues[v], *b.fieldValues[v])) {
            return false;
        }
    }
    return true;
}

TEST(MatChildProcessTest, ArraySentByTheChildArrivesWhole)
{
    const auto sent = SampleStruct();
    std::unique_ptr<mxArray> received;
    const ChildOutcome outcome = RunInChild([&](ChildOutput& out) { return SendArray(out, *sent); },
                                            [&](ChildInput& in) { return (received = ReceiveArray(in)) != nullptr; },
                                            {5s, 30s});
    EXPECT_EQ(outcome, ChildOutcome::Succeeded);
    ASSERT_NE(received, nullptr);
    EXPECT_TRUE(SameArray(*sent, *received));
}

// Large element data is made by the child in memory the parent maps: a
// structure with a large and a small field, each element distinct.
TEST(MatChildProcessTest, LargeDataMadeByTheChildArrivesWhole)
{
    // Made the same way on both sides: in the child its data lies in the shared memory.
    const auto make = [] {
        auto s = NewArray(mxSTRUCT_CLASS, false, {1, 1});
        s->fieldNames = {"waveform", "Fs"};
        auto waveform = NewArray(mxDOUBLE_CLASS, true, {300'000, 1});
        auto* values = reinterpret_cast<double*>(waveform->data.get());
        for (std::size_t k = 0; k < 600'000; ++k) {
            values[k] = 0.5 * static_cast<double>(k) - 7.0;
        }
        s->fieldValues.push_back(std::move(waveform));
        s->fieldValues.push_back(NewArray(mxDOUBLE_CLASS, false, {1, 1}));
        return s;
    };
    const auto expected = make();
    std::unique_ptr<mxArray> received;
    const ChildOutcome outcome = RunInChild([&](ChildOutput& out) { return SendArray(out, *make()); },
                                            [&](ChildInput& in) { return (received = ReceiveArray(in)) != nullptr; },
                                            {5s, 30s});
    EXPECT_EQ(outcome, ChildOutcome::Succeeded);
    ASSERT_NE(received, nullptr);
    EXPECT_TRUE(SameArray(*expected, *received));
}

// The head of a 1 x 262144 double array (2 MiB) whose data the child says
// lies at offset of the shared memory.
bool SendSharedHead(ChildOutput& out, std::uint64_t offset)
{
    const std::int32_t classId = mxDOUBLE_CLASS;
    const std::uint8_t complex = 0;
    const std::uint64_t head[] = {2, 1, 262'144};
    const std::uint8_t shared = 1;
    return out.Write(&classId, sizeof classId) && out.Write(&complex, sizeof complex) &&
           out.Write(head, sizeof head) && out.Write(&shared, sizeof shared) && out.Write(&offset, sizeof offset);
}

// A child whose reply points outside the shared memory it made gives a
// failed read; the parent never maps what is not there.
TEST(MatChildProcessTest, SharedDataOutsideTheSharedMemoryIsRefused)
{
    const std::pair<const char*, std::uint64_t> offsets[] = {
        {"past the end", std::uint64_t{1} << 30},
        {"inside a page", 8},
        {"overlapping the end", 4096},
    };
    for (const auto& [label, offset] : offsets) {
        SCOPED_TRACE(label);
        const auto child = [offset = offset](ChildOutput& out) {
            // 2 MiB of shared memory, sealed against shrinking once offered.
            const auto made = NewArray(mxDOUBLE_CLASS, false, {1, 262'144});
            return out.SharedOffset(made->data.get()).has_value() && SendSharedHead(out, offset);
        };
        std::unique_ptr<mxArray> received;
        const auto parent = [&](ChildInput& in) { return (received = ReceiveArray(in)) != nullptr; };
        EXPECT_EQ(RunInChild(child, parent, {5s, 30s}), ChildOutcome::Failed);
        EXPECT_EQ(received, nullptr);
    }
}

TEST(MatChildProcessTest, ChildThatFailsGivesAFailedRead)
{
    const auto sent = SampleStruct();
    struct Case {
        const char* label;
        std::function<bool(ChildOutput&)> child;
        ChildOutcome outcome;
    };
    const Case cases[] = {
        {"crashes before sending", [](ChildOutput&) -> bool { std::abort(); }, ChildOutcome::Failed},
        {"crashes after sending",
         [&](ChildOutput& out) -> bool {
             SendArray(out, *sent);
             std::raise(SIGSEGV);
             return true;
         },
         ChildOutcome::Failed},
        {"sends too little",
         [](ChildOutput& out) {
             // The array's head states 1000 elements; the data of 6 follows.
             auto waveform = NewArray(mxDOUBLE_CLASS, true, {1000, 1});
             waveform->numel = 6;
             return SendArray(out, *waveform);
         },
         ChildOutcome::Failed},
        {"hangs without using CPU",
         [](ChildOutput&) {
             std::this_thread::sleep_for(1h);
             return true;
         },
         ChildOutcome::OutOfTime},
        {"loops", [](ChildOutput&) { for (volatile bool forever = true; forever;) {} return true; },
         ChildOutcome::OutOfTime},
        {"reports failure", [](ChildOutput&) { return false; }, ChildOutcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<mxArray> received;
        const auto parent = [&](ChildInput& in) {
            received = ReceiveArray(in);
            return true;
        };
        EXPECT_EQ(RunInChild(c.child, parent, {1s, 2s}), c.outcome);
    }
}

// Runs until the process has used that much CPU time.
void UseCpu(std::chrono::milliseconds amount)
{
    for (;;) {
        timespec used{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
        if (std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec) >= amount) {
            return;
        }
    }
}

// The time is the child's CPU time: wall time without CPU does not count,
// and a child that knows it has much work allows itself more.
TEST(MatChildProcessTest, TimeIsCpuTimeAndTheChildMayAllowItselfMore)
{
    struct Case {
        const char* label;
        std::function<bool(ChildOutput&)> child;
        ChildOutcome outcome;
    };
    const Case cases[] = {
        {"waits longer than its CPU time",
         [](ChildOutput&) {
             std::this_thread::sleep_for(2500ms);
             return true;
         },
         ChildOutcome::Succeeded},
        {"uses more than its CPU time, allowed",
         [](ChildOutput&) {
             AllowChildCpuTime(4s);
             UseCpu(1500ms);
             return true;
         },
         ChildOutcome::Succeeded},
        {"uses more than its CPU time, not allowed",
         [](ChildOutput&) {
             UseCpu(1500ms);
             return true;
         },
         ChildOutcome::OutOfTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RunInChild(c.child, [](ChildInput&) { return true; }, {1s, 30s}), c.outcome);
    }
}

// A child given an address space ends as out of memory when an allocation
// past it fails, whether it then fails or operator new ends it; a child
// that allows itself more first gets its memory.
TEST(MatChildProcessTest, AddressSpaceLimitEndsTheChildOutOfMemory)
{
    if (test::kAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer's shadow memory takes no address-space limit";
    }
    constexpr std::size_t kMiB = 1024 * 1024;
    constexpr std::size_t kLarge = 256 * kMiB;
    struct Case {
        const char* label;
        std::function<bool(ChildOutput&)> child;
        ChildOutcome outcome;
    };
    const Case cases[] = {
        {"element data past the limit", [](ChildOutput&) { return AllocateData(kLarge) != nullptr; },
         ChildOutcome::OutOfMemory},
        {"operator new past the limit",
         [](ChildOutput&) {
             std::vector<unsigned char> bytes(kLarge);
             return bytes.data() != nullptr;
         },
         ChildOutcome::OutOfMemory},
        {"allowed more first",
         [](ChildOutput&) {
             AllowChildAddressSpace(kLarge + 64 * kMiB);
             return AllocateData(kLarge) != nullptr;
         },
         ChildOutcome::Succeeded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RunInChild(c.child, [](ChildInput&) { return true; }, {5s, 30s, 64 * kMiB}), c.outcome);
    }
}

void ReapEveryChild(int)
{
    const int saved = errno;
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
}

// Sets the handling of SIGCHLD while the object lives.
class ChildSignalHandling {
public:
    explicit ChildSignalHandling(void (*handler)(int))
    {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGCHLD, &action, &previous);
    }
    ~ChildSignalHandling() { ::sigaction(SIGCHLD, &previous, nullptr); }
    ChildSignalHandling(const ChildSignalHandling&) = delete;
    ChildSignalHandling& operator=(const ChildSignalHandling&) = delete;

private:
    struct sigaction previous {};
};

// When the child's exit status cannot be collected (SIGCHLD ignored, so that
// the system reaps children, or a handler that reaps them elsewhere), a
// complete reply still counts and an incomplete one still fails.
TEST(MatChildProcessTest, ReplyDecidesWhenTheExitStatusIsGone)
{
    const auto sent = SampleStruct();
    const std::pair<const char*, void (*)(int)> handlings[] = {{"ignored", SIG_IGN},
                                                               {"reaped elsewhere", &ReapEveryChild}};
    for (const auto& [label, handler] : handlings) {
        SCOPED_TRACE(label);
        const ChildSignalHandling handling(handler);
        // The handler races with the layer's own wait: many rounds meet both orders.
        for (int round = 0; round < 20; ++round) {
            std::unique_ptr<mxArray> received;
            const ChildOutcome outcome =
                RunInChild([&](ChildOutput& out) { return SendArray(out, *sent); },
                           [&](ChildInput& in) { return (received = ReceiveArray(in)) != nullptr; }, {5s, 30s});
            ASSERT_EQ(outcome, ChildOutcome::Succeeded) << "round " << round;
            ASSERT_NE(received, nullptr);
            EXPECT_TRUE(SameArray(*sent, *received));
        }
        const auto crashesAfterSending = [&](ChildOutput& out) -> bool {
            SendArray(out, *sent);
            std::raise(SIGSEGV);
            return true;
        };
        const auto parent = [](ChildInput& in) { return ReceiveArray(in) != nullptr; };
        EXPECT_EQ(RunInChild(crashesAfterSending, parent, {5s, 30s}), ChildOutcome::Failed);
    }
}

} // namespace
