// Name look-ups that whoever waits for them can give up at any moment.
//
// The system's resolver cannot be interrupted, and with a name server that does not answer it takes seconds and tries
// again. So a name is looked up on a thread of its own that nobody waits for: the thread holds its own copy of the name
// and of the answer, and ends by itself however late. A literal address is answered on the spot, without a thread.
//
// A HostLookup belongs to the thread that waits for it. When it goes, its look-up is given up.
#pragma once

#include "foundation/socket/address.h"
#include "foundation/socket/poller.h"

#include <memory>

namespace korvane {

class HostLookup {
public:
    // Done, with nothing found.
    HostLookup();
    // Begins to look the host up. A literal, and a name for which no thread or memory could be had, are done at once.
    HostLookup(std::string_view host, uint16_t port);
    HostLookup(HostLookup&&) noexcept = default;
    HostLookup& operator=(HostLookup&&) noexcept = default;
    ~HostLookup() = default;

    // True once the answer is there. Waits at most `timeoutMs`, and not at all while `stop` is woken.
    bool Wait(uint32_t timeoutMs, const SocketWaker* stop = nullptr);
    bool Done() const { return !pending_; }
    // Nothing found until Done().
    const ResolvedHost& Answer() const { return answer_; }

private:
    struct Pending;

    void Take();

    std::shared_ptr<Pending> pending_;
    ResolvedHost answer_;
};

// ResolveHost() that a woken `stop` ends at once, with nothing.
std::optional<ResolvedHost> ResolveHost(std::string_view host, uint16_t port, const SocketWaker& stop);

} // namespace korvane
