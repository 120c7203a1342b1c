// SIPUAClient: places one SIP call at a time, offers one audio stream and sends its owner's sound as RTP.
//
// It has no thread: the owner calls SIPUAClient_Process in a loop, from one thread. Events are raised there, under no
// lock, and their handler may call the client. Any thread may call the other functions, except SIPUAClient_Release.
#pragma once

#include <string>

#include "foundation/base/bytes.h"
#include "foundation/os/owner.h"
#include "streaming/sip/sip_ua.h"

namespace korvane {

inline constexpr uint32_t kSipClientVersion = 0x1000101;

class TSIPUAClient;
using HSIPUAClient = TSIPUAClient*;

struct TSIPUAClientInitOptions {
    uint32_t version = kSipClientVersion;
    SocketAddress local; // required; port 0 picks a free one
    SocketAddress publicAddress;
    SipTransportKind transport = SipTransportKind::Udp;
    SocketAddress remote; // when given, every SIP message goes here
    std::string uriUserName;
    std::string uriDomain;
    uint16_t rtpAudioPort = 0; // announced in the offer; nothing listens there
    std::string userName;
    std::string password;
    SipClock clock; // empty: the system's
};

struct TSIPUAClientRequestURI {
    std::string userName; // any text without control characters
    std::string domain;   // dotted IPv4
    uint16_t port = 0;    // 0: none
};

enum class SipDirection { SendOnly, RecvOnly, SendRecv };
enum class SipAudioCodec { Pcmu, Pcma, Amr };

struct TSIPUAClientSDPParams {
    SipDirection direction = SipDirection::SendOnly;
    bool audioPresent = true;
    SipAudioCodec codec = SipAudioCodec::Pcmu;
    uint32_t bitRate = 64000;
    uint32_t clockRate = 8000;
};

struct TSIPUAClientCredentials {
    std::string userName;
    std::string password;
};

struct TSIPUAClientAudioBuffer {
    ByteSpan data;            // ends with the payload
    size_t payloadOffset = 0; // at least 12: the RTP header overwrites what stands in front of the payload
    uint32_t captureSeconds = 0;
    uint32_t captureMilliseconds = 0;
};

// Events concern our own OPTIONS and call only; what strangers send raises none.
enum class ESIPUAClientEvent {
    Connected = 0,
    Ended = 1,      // the peer's BYE came, or ours went out
    SendFailed = 2, // method: not sent, or not answered in time
    AuthRefused = 3,
    Refused = 4, // method, target, statusCode: the final response to the INVITE
    OptionsAnswered = 5,
    AnswerUnusable = 6, // Ended follows
    AudioWanted = 7,    // set `audio` when there is sound to send; the handler may wait a moment for it
    AudioDone = 8,      // `audio` is the owner's again
};

struct SipUaClientEventData {
    std::string method;
    std::string target;
    int statusCode = 0;
    TSIPUAClientAudioBuffer* audio = nullptr;
};

using SIPUAClientEventProc = Result (*)(void* context, ESIPUAClientEvent event, SipUaClientEventData& data);

Result SIPUAClient_Initial(HSIPUAClient* client, const TSIPUAClientInitOptions* options);
Result SIPUAClient_Release(HSIPUAClient* client);
// The release for owners, which have nobody to tell of a failure.
void SIPUAClient_Close(HSIPUAClient client);
using SipUaClientOwner = Owner<HSIPUAClient, SIPUAClient_Close>;
Result SIPUAClient_SetCallback(HSIPUAClient client, SIPUAClientEventProc callback, void* context);

Result SIPUAClient_SendOptions(HSIPUAClient client, const TSIPUAClientRequestURI* target);
// Fails while a call is pending or connected. `credentials` may be null.
Result SIPUAClient_Dial(HSIPUAClient client, const TSIPUAClientRequestURI* target, const TSIPUAClientSDPParams* media,
                        const TSIPUAClientCredentials* credentials);
// BYE for a connected call, CANCEL for a pending one; fails when there is neither.
Result SIPUAClient_HangUp(HSIPUAClient client);
// After a call has ended, keep processing while this is true, so that the peer is sure to learn of it.
bool SIPUAClient_AwaitsCallResponse(HSIPUAClient client);

// One pass: commands, timers, transactions, one packet of sound, and up to 16 ms of waiting for a SIP message.
Result SIPUAClient_Process(HSIPUAClient client);

} // namespace korvane
