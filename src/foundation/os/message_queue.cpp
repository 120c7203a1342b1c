/*
 * Puts a Result-returning face on MessageQueue<TOSMsg>, whose handle is a plain pointer to the
 * queue. The calls that pass a message test both pointers first, and turn the queue's refusal
 * (full, empty or timed out) into kFailed.
 */
#include "foundation/os/message_queue.h"

#include "foundation/os/handles.h"

namespace korvane {
namespace {

// Leaves the caller's message as it was when nothing was received.
Result Deliver(const std::optional<TOSMsg>& received, TOSMsg& message)
{
    if (received)
        message = *received;
    return OkIf(received.has_value());
}

} // namespace

Result OSMsgQueue_Initial(HOSMsgQueue* handle, uint32_t capacity)
{
    // A vector asked for more than max_size() elements throws length_error, not bad_alloc, so that
    // case is answered here.
    if (capacity > std::vector<TOSMsg>{}.max_size())
        return kOsErrOutOfMemory;
    return CreateHandle(handle, kOsErrOutOfMemory, capacity);
}

Result OSMsgQueue_Send(HOSMsgQueue handle, const TOSMsg* message)
{
    return handle && message ? OkIf(handle->Send(*message)) : kOsErrNullArgument;
}

Result OSMsgQueue_SendUrgent(HOSMsgQueue handle, const TOSMsg* message)
{
    return handle && message ? OkIf(handle->SendUrgent(*message)) : kOsErrNullArgument;
}

Result OSMsgQueue_Receive(HOSMsgQueue handle, TOSMsg* message, uint32_t timeoutMs)
{
    return handle && message ? Deliver(handle->Receive(timeoutMs), *message) : kOsErrNullArgument;
}

Result OSMsgQueue_Peek(HOSMsgQueue handle, TOSMsg* message)
{
    return handle && message ? Deliver(handle->Peek(), *message) : kOsErrNullArgument;
}

uint32_t OSMsgQueue_GetCount(HOSMsgQueue handle)
{
    return handle ? static_cast<uint32_t>(handle->Count()) : 0;
}

Result OSMsgQueue_Release(HOSMsgQueue* handle)
{
    return ReleaseHandle(handle);
}

} // namespace korvane
