/*
 * Runs a blocking name look-up on a detached thread and lets its owner wait for the answer, a
 * timeout or a stop signal. Constructor and thread share a Pending; the thread writes the answer
 * and then wakes `done`, and Wait moves the answer into the HostLookup.
 */
#include "foundation/socket/lookup.h"

#include "foundation/os/thread.h"
#include "foundation/socket/platform.h"

#include <utility>

namespace korvane {

// Shared by the waiter and the look-up's thread; the last of the two to let go frees it.
struct HostLookup::Pending {
    Pending(std::string_view name, uint16_t number) : host{name}, port{number} {}

    const std::string host;
    const uint16_t port;
    ResolvedHost answer; // the thread's until `done` is woken
    SocketWaker done;
};

HostLookup::HostLookup() : answer_{.ipv4 = {}, .ipv6 = {}, .error = EAI_NONAME} {}

HostLookup::HostLookup(std::string_view host, uint16_t port)
{
    if (host.empty() || SocketAddress::Parse(host)) {
        answer_ = ResolveHost(host, port);
        return;
    }
    answer_.error = EAI_AGAIN; // until the answer is there
    const Result begun = CatchOutOfMemory([&] {
        auto pending = std::make_shared<Pending>(host, port);
        const auto lookUp = [pending] {
            pending->answer = ResolveHost(pending->host, pending->port);
            // Waking comes last: the waiter reads the answer without a lock as soon as it sees
            // `done` woken.
            pending->done.Wake();
        };
        if (!pending->done.Valid() || !RunDetached(lookUp))
            return kFailed;
        // Set only once the thread runs, so after a failure the look-up counts as done and carries
        // EAI_MEMORY.
        pending_ = std::move(pending);
        return kOk;
    });
    if (begun != kOk)
        answer_.error = EAI_MEMORY;
}

bool HostLookup::Wait(uint32_t timeoutMs, const SocketWaker* stop)
{
    if (!pending_ || pending_->done.Woken()) {
        Take();
        return true;
    }
    SocketPoller poller;
    poller.Add(pending_->done.Handle());
    // A woken `stop` wins even if the answer has just arrived.
    if (poller.Wait(timeoutMs, stop) == WaitStatus::Woken || !pending_->done.Woken())
        return false;
    Take();
    return true;
}

void HostLookup::Take()
{
    // Emptying `pending_` makes Done() true, and a repeated call keeps the answer.
    if (pending_)
        answer_ = std::exchange(pending_, nullptr)->answer;
}

std::optional<ResolvedHost> ResolveHost(std::string_view host, uint16_t port, const SocketWaker& stop)
{
    HostLookup lookup{host, port};
    while (!lookup.Wait(kSocketWaitForever, &stop)) {
        if (stop.Woken())
            return std::nullopt;
    }
    return lookup.Answer();
}

} // namespace korvane
