// SIPUA: a small SIP user agent (RFC 3261) whose messages, transactions and dialogs come from pools of fixed size.
//
// It has no thread. Its owner repeats SIPUA_CommandDeQueue, SIPUA_TimerCheck and SIPUA_ExecuteFSM, and calls
// SIPUA_RecvSIPMessage when a socket is readable. Any thread may call any function but SIPUA_Release. The callback
// runs inside those calls, under the agent's lock, and may call the agent again.
#pragma once

#include "foundation/base/result.h"
#include "foundation/socket/socket.h"
#include "streaming/sip/sip_dialog.h"

namespace korvane {

inline constexpr uint32_t kSipUaVersion = 0x5000001;

inline constexpr Result kSipErrBadVersion = ResultCode(0x80010001);
inline constexpr Result kSipErrCreateFailed = ResultCode(0x80010002);
inline constexpr Result kSipErrBadArgument = ResultCode(0x80010003);

class TSIPUA;
using HSIPUA = TSIPUA*;

struct TSIPUAInitOptions {
    uint32_t version = kSipUaVersion;
    int serverSessions = 0; // calls it can answer
    int clientSessions = 0; // calls it can place
    SipTransportKind serverTransport = SipTransportKind::Udp;
    SipTransportKind clientTransport = SipTransportKind::Udp;
    bool serverAuthentication = false; // challenge the peer's INVITE, BYE and INFO
    SocketAddress local;               // port 0: chosen by SIPUA_SetSocket
    SocketAddress publicAddress;       // for Contact; learnt from the answer to OPTIONS when not given
    SocketAddress remote;              // when given, every message goes here
    std::string uriUserName;
    std::string uriDomain;
    std::string userName;
    std::string password;
    SipClock clock;      // empty: the system's
    SipResolver resolve; // empty: SIPMsg_URIToAddress
};

// Each type names the fields of SipUaCallbackData that it fills.
enum class ESIPUACallbackType {
    SdpRequest = 1,       // body: the peer's offer, to be replaced by our answer; media out. A failure refuses: 415
    DialogConfirmed = 2,  // sessionId, media: the ACK for our answer came
    DialogEnded = 3,      // sessionId, endedByPeer
    SendFailed = 5,       // method, target: our request was not sent, or not answered in time
    AuthRefused = 6,      // method, target
    InviteRefused = 7,    // method, target, statusCode
    EarlyDialog = 8,      // target
    InviteAccepted = 9,   // sessionId, target, body: the peer's answer
    OptionsAnswered = 11, // target
    Ha1Request = 12,      // userName; ha1 out. A failure refuses the request
    ByeSent = 13,
    Reoffer = 14, // sessionId, body: the peer's new offer within the call, to be replaced by our answer. A failure: 488
};

struct SipUaCallbackData {
    std::string method;
    std::string target; // a Request-URI without "sip:"
    int statusCode = 0;
    uint32_t sessionId = 0;
    bool endedByPeer = false;
    std::string body;
    SipMediaAddress media;
    std::string userName;
    std::string ha1; // 32 hexadecimal digits
};

using SipUaCallback = Result (*)(void* context, ESIPUACallbackType type, SipUaCallbackData& data);

Result SIPUA_Initial(HSIPUA* agent, const TSIPUAInitOptions* options);
Result SIPUA_Release(HSIPUA* agent);
Result SIPUA_SetCallback(HSIPUA agent, SipUaCallback callback, void* context);
// Refuses a user name with control characters.
Result SIPUA_SetCredentials(HSIPUA agent, std::string_view userName, std::string_view password);

// The agent takes the socket over and binds it. A TCP socket without a peer connects at its first request.
Result SIPUA_SetSocket(HSIPUA agent, Socket socket);
// The socket to wait on; kInvalidSocket while there is none. It stays open until the owner's next step or receive.
SocketHandle SIPUA_GetSocket(HSIPUA agent);

// Requests are queued, ten at most, and leave in the next steps. A target reads "user@host" or "user@host:port".
Result SIPUA_Options(HSIPUA agent, std::string_view target);
Result SIPUA_Invite(HSIPUA agent, std::string_view target, std::string_view offer);
// Gives up an INVITE without further callbacks. CANCEL goes out once the peer has answered provisionally, and a 2xx
// that crosses it gets ACK and BYE.
Result SIPUA_Cancel(HSIPUA agent, std::string_view target);
// Both send BYE; SIPUA_Bye also reports DialogEnded.
Result SIPUA_RemoveDialog(HSIPUA agent, uint32_t sessionId);
Result SIPUA_Bye(HSIPUA agent, uint32_t sessionId);
// True while an INVITE, CANCEL or BYE of ours waits for its final response.
bool SIPUA_AwaitsCallResponse(HSIPUA agent);

Result SIPUA_RecvSIPMessage(HSIPUA agent, SocketHandle socket);
Result SIPUA_CommandDeQueue(HSIPUA agent);
Result SIPUA_TimerCheck(HSIPUA agent);
Result SIPUA_ExecuteFSM(HSIPUA agent);

} // namespace korvane
