// The SIP stack's timers and their intervals. Times are milliseconds of the clock that the agent was handed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

namespace korvane {

using SipTime = uint64_t;
using SipClock = std::function<SipTime()>;

// The cameras' values, each a little below what RFC 3261 gives.
inline constexpr SipTime kSipT1 = 480;  // first retransmission
inline constexpr SipTime kSipT2 = 3900; // longest gap between retransmissions, except of an INVITE
inline constexpr SipTime kSipT4 = 4900; // how long a message may stay in the network
inline constexpr SipTime kSipTimeout = 64 * kSipT1;
inline constexpr SipTime kSipTimerD = 31900; // how long a refusal of our INVITE may be repeated
// How long a peer that has answered our INVITE provisionally may then stay silent: RFC 3261 §13.3.1.1 has it repeat
// its provisional answer every minute, and lets a proxy give up after three (Timer C, §16.6).
inline constexpr SipTime kSipTimerC = 180000;

class SipTimer {
public:
    void Start(SipTime now, SipTime interval)
    {
        interval_ = interval;
        due_ = now + interval;
    }
    void RestartDoubled(SipTime now, SipTime limit) { Start(now, std::min(2 * interval_, limit)); }
    void Stop() { due_.reset(); }
    bool IsDue(SipTime now) const { return due_ && now > *due_; }

private:
    SipTime interval_ = 0;
    std::optional<SipTime> due_;
};

} // namespace korvane
