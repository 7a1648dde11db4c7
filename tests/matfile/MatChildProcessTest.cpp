// The child process that MAT 7.3 files are read in: what it sends arrives
// whole, and a child that crashes, hangs or sends too little gives a failed
// read, never a partial array.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "MatArrayData.h"
#include "MatChildProcess.h"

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
    const bool ok = RunInChild([&](ChildOutput& out) { return SendArray(out, *sent); },
                               [&](ChildInput& in) { return (received = ReceiveArray(in)) != nullptr; }, 30s);
    EXPECT_TRUE(ok);
    ASSERT_NE(received, nullptr);
    EXPECT_TRUE(SameArray(*sent, *received));
}

TEST(MatChildProcessTest, ChildThatFailsGivesAFailedRead)
{
    const auto sent = SampleStruct();
    struct Case {
        const char* label;
        std::function<bool(ChildOutput&)> child;
    };
    const Case cases[] = {
        {"crashes before sending", [](ChildOutput&) -> bool { std::abort(); }},
        {"crashes after sending",
         [&](ChildOutput& out) -> bool {
             SendArray(out, *sent);
             std::raise(SIGSEGV);
             return true;
         }},
        {"sends too little",
         [](ChildOutput& out) {
             // The array's head states 1000 elements; the data of 6 follows.
             auto waveform = NewArray(mxDOUBLE_CLASS, true, {1000, 1});
             waveform->numel = 6;
             return SendArray(out, *waveform);
         }},
        {"hangs",
         [](ChildOutput&) {
             std::this_thread::sleep_for(1h);
             return true;
         }},
        {"reports failure", [](ChildOutput&) { return false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<mxArray> received;
        const auto parent = [&](ChildInput& in) {
            received = ReceiveArray(in);
            return true;
        };
        // As the layer takes it: the array only from a child that ended well.
        const bool ok = RunInChild(c.child, parent, 2s);
        EXPECT_EQ(ok ? received.get() : nullptr, nullptr);
    }
}

} // namespace
