// Fills empty message records with the requests and responses that the user agent sends.
#pragma once

#include "streaming/sip/sip_dialog.h"
#include "streaming/sip/sip_message.h"

namespace korvane {

// How the agent names itself in Via, From, Contact and Call-ID.
struct SipOwnAddress {
    SipTransportKind transport = SipTransportKind::Udp;
    SocketAddress local;
    SocketAddress publicAddress; // goes into Contact when both halves are set
    std::string uriUserName;
    std::string uriDomain;
};

std::string SIPMsg_MakeBranch();

void SIPMsg_ComposeInvite(TSIPMsg& message, const SipOwnAddress& self, std::string_view target, std::string_view offer);
void SIPMsg_ComposeOptions(TSIPMsg& message, const SipOwnAddress& self, std::string_view target);
void SIPTU_ComposeCancel(TSIPMsg& message, const TSIPMsg& invite);

// The ACK for a 3xx to 6xx response.
void SIPMsg_ComposeAck(TSIPMsg& message, const TSIPMsg& invite, const TSIPMsg& response);

// A request inside a dialog. Every method but ACK takes the dialog's next CSeq number.
void SIPDialog_ComposeRequest(TSIPMsg& message, std::string_view method, const SipOwnAddress& self, TSIPDialog& dialog);

void SIPTU_ComposeResponse(TSIPMsg& response, const TSIPMsg& request, int statusCode);

} // namespace korvane
