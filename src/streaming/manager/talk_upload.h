// Talk upload: starts and stops a connection's upstream, and learns a 7K server's SIP address when that is needed.
//
// Every StreamMgr_StartTalk that begins a SIP talk ends with exactly one of the statuses TalkEnded, TalkBusy and
// TalkAuthFailed, and talk can then be started again.
#pragma once

namespace korvane {

// Registers talk upload and the SIP operations behind it.
void StreamMgr_RegisterSIPModule();

} // namespace korvane
