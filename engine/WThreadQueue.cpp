/*
 * Keeps the worker's messages in a fixed ring under one lock: PutMessage writes at tail and
 * signals the event, RetrieveMessage reads at head in first-in order, and IsMessageInQueue scans
 * from head and can cut one record out of the middle. The event is reset whenever count drops to
 * zero, so a waiter wakes only while something is queued.
 */
#include "WThreadQueue.h"

#include <mutex>

#include "KelvoError.h"

CWThreadQueue::~CWThreadQueue()
{
    if (messageEvent != kernel::INVALID_HANDLE_VALUE) {
        kernel::CloseHandle(messageEvent);
    }
}

void CWThreadQueue::Initialize()
{
    Traced("CWThreadQueue::Initialize", [&] {
        std::lock_guard guard(lock);
        // Resetting the indices drops anything still queued; the old event is closed before a new
        // one replaces it.
        head = 0;
        tail = 0;
        capacity = kCapacity;
        count = 0;
        if (messageEvent != kernel::INVALID_HANDLE_VALUE) {
            kernel::CloseHandle(messageEvent);
            messageEvent = kernel::INVALID_HANDLE_VALUE;
        }
        messages.reset();
        messageEvent = kernel::CreateEventW(true, false);
        if (messageEvent == kernel::INVALID_HANDLE_VALUE) {
            throw new CKelvoError("Error creating event for signaling that messages are in the queue.");
        }
        // A failing allocation raises the out-of-memory error here.
        messages = std::make_unique<ThreadQueueMessage[]>(static_cast<std::size_t>(capacity));
    });
}

bool CWThreadQueue::PutMessage(std::int32_t msgId, void* param)
{
    for (;;) {
        {
            std::lock_guard guard(lock);
            if (capacity == 0 || !messages) {
                throw new CKelvoError("Coding error: Initialize() must be called first.", "CWThreadQueue::PutMessage");
            }
            // Tested under the lock, so that two senders can never both take
            // the last free slot.
            if (count < capacity) {
                messages[tail] = ThreadQueueMessage{msgId, param, 0};
                // With capacity 30, tail 29 wraps to 0.
                tail = (tail + 1) % capacity;
                ++count;
                kernel::SetEvent(messageEvent);
                return true;
            }
        }
        // Full: give the receiver the processor and test again.
        kernel::Sleep(0);
    }
}

bool CWThreadQueue::RetrieveMessage(ThreadQueueMessage* out)
{
    return Traced("CWThreadQueue::RetrieveMessage", [&] {
        if (out == nullptr) {
            throw new CKelvoError("Null pointer to input parameter.");
        }
        std::lock_guard guard(lock);
        if (count == 0) {
            return false;
        }
        *out = messages[head];
        head = (head + 1) % capacity;
        if (--count == 0) {
            kernel::ResetEvent(messageEvent);
        }
        return true;
    });
}

bool CWThreadQueue::IsMessageInQueue(std::int32_t msgId, bool remove)
{
    return Traced("CWThreadQueue::IsMessageInQueue", [&] {
        std::lock_guard guard(lock);
        std::int32_t found = -1;
        std::int32_t behind = 0;
        for (std::int32_t k = 0; k < count; ++k) {
            // Counting k from head gives the slot, e.g. head 28 and k 3 give slot 1.
            const std::int32_t slot = (head + k) % capacity;
            if (messages[slot].messageId == msgId) {
                found = slot;
                behind = count - k - 1;
                break;
            }
        }
        if (found < 0) {
            return false;
        }
        if (!remove) {
            return true;
        }
        // Close the gap: every record behind the one found moves one slot
        // toward the head, wrapping at the end of the ring.
        for (std::int32_t k = 0; k < behind; ++k) {
            // E.g. found 29 and behind 2: slot 29 gets slot 0's record, then slot 0 gets slot 1's.
            messages[(found + k) % capacity] = messages[(found + k + 1) % capacity];
        }
        if (--count == 0) {
            kernel::ResetEvent(messageEvent);
        }
        // The last occupied slot is now free, so tail steps back one, from 0 to 29 at the wrap,
        // which keeps tail equal to head plus count modulo capacity.
        tail = tail == 0 ? capacity - 1 : tail - 1;
        return true;
    });
}
