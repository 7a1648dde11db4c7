#pragma once
// The mailbox of the worker thread: a fixed ring of 30 messages with its own
// lock and a manual-reset event that is signalled while the ring holds a
// message. Any thread puts messages; only the worker takes them out, in the
// order they were put, or removes one of a given id from anywhere in the ring.

#include <cstdint>
#include <memory>

#include "Synchronization.h"

// What a queue message asks the worker to do.
enum ThreadQueueMessageId : std::int32_t {
    MsgQuit = 1,             // end the worker thread's message loop
    MsgGetParam = 2,         // read one engine parameter into the attached request
    MsgSetParam = 3,         // set one engine parameter from the attached request
    MsgSessionStart = 29,    // start a conversion, or restart the one under way
    MsgSessionStop = 30,     // accepted and ignored
    MsgSessionContinue = 31, // run the next step of the conversion under way
};

// One record of the ring; copied by value in and out.
struct ThreadQueueMessage {
    std::int32_t messageId = 0;
    // The CWGetSetData request of MsgGetParam and MsgSetParam; null otherwise.
    void* param = nullptr;
    std::int64_t reserved = 0;
};

class CWThreadQueue {
public:
    static constexpr std::int32_t kCapacity = 30;

    CWThreadQueue() = default;
    ~CWThreadQueue();
    CWThreadQueue(const CWThreadQueue&) = delete;
    CWThreadQueue& operator=(const CWThreadQueue&) = delete;

    // Prepares an empty ring and a new event; messages still queued are lost.
    void Initialize();
    // Appends {msgId, param} at the tail, waiting while the ring is full.
    bool PutMessage(std::int32_t msgId, void* param);
    // Takes the message at the head into *out; false (out untouched) when
    // the ring is empty.
    bool RetrieveMessage(ThreadQueueMessage* out);
    // True when a message with this id is queued; with remove set the one
    // nearest the head is taken out and the others keep their order.
    bool IsMessageInQueue(std::int32_t msgId, bool remove);

    // The ring's state, guarded by `lock`: the queued messages occupy the
    // slots head, head + 1, ... (modulo capacity), and tail = (head + count)
    // modulo capacity. capacity is 0 until Initialize.
    std::int32_t head = 0;
    std::int32_t tail = 0;
    std::int32_t capacity = 0;
    std::int32_t count = 0;
    // Signalled exactly while count > 0.
    kernel::HANDLE messageEvent = kernel::INVALID_HANDLE_VALUE;
    kernel::CCriticalSection lock;
    std::unique_ptr<ThreadQueueMessage[]> messages;
};
