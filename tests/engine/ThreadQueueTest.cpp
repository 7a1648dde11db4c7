/*
 * Tests CWThreadQueue, a ring of message records guarded by a lock, with an event that the tests
 * expect signalled exactly while a record is queued. The ring serves records in put order and
 * finds or removes a record by id anywhere in the ring, wrapping after 30 slots. It refuses
 * misuse, empties on a second Initialize, and makes a put into a full ring wait for a free slot.
 * The helpers and tests read head, tail, count, capacity and messages directly to check where
 * records land.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "KernelTesting.h"
#include "TestSupport.h"
#include "WThreadQueue.h"

namespace {

// A zero timeout tests the event's state now without waiting.
bool EventSignalled(const CWThreadQueue& q) { return kernel::WaitForSingleObject(q.messageEvent, 0) == kernel::WAIT_OBJECT_0; }

// The ids queued, from the head on.
std::vector<int> Queued(const CWThreadQueue& q)
{
    // Walks count slots from head, taking each index modulo capacity, so a run that passes the
    // last slot goes on at 0.
    std::vector<int> ids;
    for (int k = 0; k < q.count; ++k) {
        ids.push_back(q.messages[(q.head + k) % q.capacity].messageId);
    }
    return ids;
}

// Puts and takes `n` messages so that the ring's head stands at slot n % 30.
void AdvanceHead(CWThreadQueue& q, int n)
{
    ThreadQueueMessage out;
    // Each put followed by a retrieve leaves the ring empty but moves head and tail on by one
    // slot.
    for (int i = 0; i < n; ++i) {
        q.PutMessage(99, nullptr);
        q.RetrieveMessage(&out);
    }
}

TEST(ThreadQueue, RingRules)
{
    enum Op { Retrieve, Remove, Look };
    struct Case {
        const char* what;
        int headAt;             // where the head stands before the ids are put
        std::vector<int> put;   // ids put, in order
        Op op;
        int id;                 // for Remove and Look
        bool result;
        int retrievedId;        // for Retrieve; 0: out stays as it was
        std::vector<int> after; // ids queued afterwards, from the head
        int head;
        int tail;
    };
    // Worked case, remove from slot 28: ids 3, 29, 31, 2 fill slots 28, 29, 0, 1 with tail 2.
    // Removing 3 leaves 29, 31, 2 with head still 28 and tail 1, so the later records move back
    // one slot instead of the head moving on. Only the first of two 31s is removed.
    const Case cases[] = {
        {"retrieve from an empty ring", 0, {}, Retrieve, 0, false, 0, {}, 0, 0},
        {"retrieve the only record", 0, {1}, Retrieve, 0, true, 1, {}, 1, 1},
        {"retrieve in put order", 5, {2, 3, 29}, Retrieve, 0, true, 2, {3, 29}, 6, 8},
        {"retrieve across the end of the ring", 29, {2, 3}, Retrieve, 0, true, 2, {3}, 0, 1},
        {"remove the only record", 7, {31}, Remove, 31, true, 0, {}, 7, 7},
        {"remove from slot 28 of 28, 29, 0, 1", 28, {3, 29, 31, 2}, Remove, 3, true, 0, {29, 31, 2}, 28, 1},
        {"remove from the middle across the end", 27, {1, 2, 3, 29, 31}, Remove, 3, true, 0, {1, 2, 29, 31}, 27, 1},
        {"remove the one nearest the head", 0, {31, 2, 31}, Remove, 31, true, 0, {2, 31}, 0, 2},
        {"remove an id not queued", 0, {2, 3}, Remove, 31, false, 0, {2, 3}, 0, 2},
        {"look without removing", 28, {3, 29, 31, 2}, Look, 31, true, 0, {3, 29, 31, 2}, 28, 2},
        {"look for an id not queued", 0, {2}, Look, 3, false, 0, {2}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CWThreadQueue q;
        q.Initialize();
        AdvanceHead(q, c.headAt);
        for (int id : c.put) {
            q.PutMessage(id, nullptr);
        }
        // out starts at -7 so calls that must leave it alone can be seen to have done so.
        ThreadQueueMessage out{-7, nullptr, 0};
        bool result = false;
        switch (c.op) {
        case Retrieve:
            result = q.RetrieveMessage(&out);
            break;
        case Remove:
            result = q.IsMessageInQueue(c.id, true);
            break;
        case Look:
            result = q.IsMessageInQueue(c.id, false);
            break;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(out.messageId, c.op == Retrieve && c.result ? c.retrievedId : -7);
        EXPECT_EQ(Queued(q), c.after);
        EXPECT_EQ(q.count, static_cast<int>(c.after.size()));
        EXPECT_EQ(q.head, c.head);
        EXPECT_EQ(q.tail, c.tail);
        // The event must be signalled exactly when records remain, including after a removal or
        // retrieve empties the ring.
        EXPECT_EQ(EventSignalled(q), !c.after.empty());
    }
}

TEST(ThreadQueue, RemovalsTakeEveryRecordOfAnIdOneByOne)
{
    CWThreadQueue q;
    q.Initialize();
    for (int id : {31, 2, 31, 3}) {
        q.PutMessage(id, nullptr);
    }
    // Each removal takes only the first matching record; the third finds none and returns false.
    EXPECT_TRUE(q.IsMessageInQueue(31, true));
    EXPECT_TRUE(q.IsMessageInQueue(31, true));
    EXPECT_FALSE(q.IsMessageInQueue(31, true));
    EXPECT_EQ(Queued(q), (std::vector<int>{2, 3}));
}

TEST(ThreadQueue, MessagesCarryTheirParameter)
{
    CWThreadQueue q;
    q.Initialize();
    int request = 0;
    q.PutMessage(3, &request);
    ThreadQueueMessage out;
    ASSERT_TRUE(q.RetrieveMessage(&out));
    EXPECT_EQ(out.messageId, 3);
    EXPECT_EQ(out.param, &request);
    EXPECT_EQ(out.reserved, 0);
}

TEST(ThreadQueue, MisuseIsRefused)
{
    CWThreadQueue q;
    // Before Initialize the ring has no slots. PutMessage throws and capacity and count stay 0,
    // while RetrieveMessage on it only returns false.
    test::ExpectError([&] { q.PutMessage(1, nullptr); }, "Coding error: Initialize() must be called first.",
                      "CWThreadQueue::PutMessage\n");
    EXPECT_EQ(q.capacity, 0);
    EXPECT_EQ(q.count, 0);

    ThreadQueueMessage out;
    EXPECT_FALSE(q.RetrieveMessage(&out));
    q.Initialize();
    q.PutMessage(1, nullptr);
    // A null out pointer throws and leaves the queued record in place.
    test::ExpectError([&] { q.RetrieveMessage(nullptr); }, "Null pointer to input parameter.",
                      "CWThreadQueue::RetrieveMessage\n");
    EXPECT_EQ(q.count, 1);
}

TEST(ThreadQueue, InitializeAgainDiscardsQueuedRecords)
{
    CWThreadQueue q;
    q.Initialize();
    q.PutMessage(1, nullptr);
    q.PutMessage(2, nullptr);
    const std::size_t events = kernel::testing::OpenEventCount();
    // A second Initialize empties the ring, resets head to 0 and leaves a new event unsignalled.
    q.Initialize();
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(q.head, 0);
    EXPECT_FALSE(EventSignalled(q));
    EXPECT_EQ(kernel::testing::OpenEventCount(), events); // the old event was closed
}

TEST(ThreadQueue, InitializeWithoutEventFails)
{
    CWThreadQueue q;
    kernel::testing::SetEventCreationFails(true);
    auto e = test::CatchError([&] { q.Initialize(); });
    kernel::testing::SetEventCreationFails(false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(test::Message(*e), "Error creating event for signaling that messages are in the queue.");
    EXPECT_EQ(test::Stack(*e), "CWThreadQueue::Initialize\n");
    // A failed Initialize leaves the invalid handle and no slot array behind.
    EXPECT_EQ(q.messageEvent, kernel::INVALID_HANDLE_VALUE);
    EXPECT_EQ(q.messages, nullptr);
}

TEST(ThreadQueue, PutIntoAFullRingWaitsForAFreeSlot)
{
    CWThreadQueue q;
    q.Initialize();
    // Head is moved to slot 4 first, so the oldest record of the full ring, id 100, sits in slot 4
    // rather than slot 0.
    AdvanceHead(q, 4);
    for (int i = 0; i < CWThreadQueue::kCapacity; ++i) {
        q.PutMessage(100 + i, nullptr);
    }
    std::atomic<bool> put{false};
    // The extra put runs on its own thread because it blocks until a slot is freed.
    std::thread sender([&] {
        q.PutMessage(31, nullptr);
        put = true;
    });
    // After 50 ms the sender must still be waiting, with the ring full.
    kernel::Sleep(50);
    EXPECT_FALSE(put);
    {
        // count is read under the queue's lock, as the sender thread may be touching the ring.
        std::lock_guard guard(q.lock);
        EXPECT_EQ(q.count, CWThreadQueue::kCapacity);
    }
    // The receiver takes one out: the sender's record goes into the freed slot.
    ThreadQueueMessage out;
    ASSERT_TRUE(q.RetrieveMessage(&out));
    EXPECT_EQ(out.messageId, 100);
    sender.join();
    EXPECT_TRUE(put);
    EXPECT_EQ(q.count, CWThreadQueue::kCapacity);
    // Worked: 30 records fill slots 4 to 29 and 0 to 3, with tail back at 4. The retrieve frees
    // slot 4 and moves head to 5, so the sender writes slot 4 and tail becomes 5.
    EXPECT_EQ(q.messages[4].messageId, 31); // the slot the first record left
    EXPECT_EQ(q.tail, 5);
    EXPECT_EQ(Queued(q).back(), 31);
}

} // namespace
