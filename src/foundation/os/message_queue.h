// A bounded queue that any number of threads may send to and receive from. Nothing is allocated per message.
#pragma once

#include "foundation/os/sync.h"

#include <optional>
#include <vector>

namespace korvane {

template <typename Message>
class MessageQueue {
public:
    explicit MessageQueue(size_t capacity) : ring_(capacity) {}

    // Both sends refuse a full queue.
    bool Send(const Message& message)
    {
        const Lock lock{lock_};
        if (count_ == ring_.size())
            return false;
        Put((head_ + count_) % ring_.size(), message);
        return true;
    }

    // The message is received before all that are queued.
    bool SendUrgent(const Message& message)
    {
        const Lock lock{lock_};
        if (count_ == ring_.size())
            return false;
        head_ = (head_ + ring_.size() - 1) % ring_.size();
        Put(head_, message);
        return true;
    }

    std::optional<Message> Receive(uint32_t timeoutMs = kWaitForever)
    {
        const Lock lock{lock_};
        if (!arrived_.Wait(lock_, timeoutMs, [this] { return count_ > 0; }))
            return std::nullopt;
        std::optional<Message> message = std::move(ring_[head_]);
        head_ = (head_ + 1) % ring_.size();
        --count_;
        return message;
    }

    std::optional<Message> Peek() const
    {
        const Lock lock{lock_};
        return count_ > 0 ? std::optional<Message>{ring_[head_]} : std::nullopt;
    }

    size_t Count() const
    {
        const Lock lock{lock_};
        return count_;
    }

private:
    void Put(size_t index, const Message& message)
    {
        ring_[index] = message;
        ++count_;
        arrived_.NotifyOne();
    }

    mutable CritSec lock_;
    Condition arrived_;
    std::vector<Message> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
};

// Four words whose meaning belongs to the queue's users: as a rule a code and its arguments.
struct TOSMsg {
    uintptr_t words[4] = {};
};

using HOSMsgQueue = MessageQueue<TOSMsg>*;

Result OSMsgQueue_Initial(HOSMsgQueue* handle, uint32_t capacity);
Result OSMsgQueue_Send(HOSMsgQueue handle, const TOSMsg* message);
Result OSMsgQueue_SendUrgent(HOSMsgQueue handle, const TOSMsg* message);
Result OSMsgQueue_Receive(HOSMsgQueue handle, TOSMsg* message, uint32_t timeoutMs);
Result OSMsgQueue_Peek(HOSMsgQueue handle, TOSMsg* message);
uint32_t OSMsgQueue_GetCount(HOSMsgQueue handle);
Result OSMsgQueue_Release(HOSMsgQueue* handle);

} // namespace korvane
