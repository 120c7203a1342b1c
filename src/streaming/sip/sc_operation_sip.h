// Talk for the 7K family: a SIP call beside the running stream, driven by a thread of its own.
//
// Every start that succeeds ends with exactly one of three events: DirectionStopped or AuthFailed for the upstream,
// or TalkBusy. Before that, Connected reports the talk channel when the server has taken the call.
#pragma once

namespace korvane {

void SC_SIP_RegisterOps();

} // namespace korvane
