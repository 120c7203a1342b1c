// Whatever parses is also used the way the user agent would: answered, acknowledged and followed up.
#include "streaming/sip/sip_builders.h"
#include "streaming/sip/sip_digest.h"
#include "streaming/sip/sip_media.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The same bytes are framed differently by each transport: a datagram ends its message, while
    // a stream needs a length for the body.
    for (const SipTransportKind transport : {SipTransportKind::Udp, SipTransportKind::Tcp}) {
        TSIPMsg message;
        size_t consumed = 0;
        if (SIPMsg_Parse(message, AsText({data, size}), transport, consumed) != SipParseResult::Complete)
            continue;
        // A complete message takes at least one byte, or a stream's reader would never move on,
        // and no more than there was.
        if (consumed == 0 || consumed > size)
            __builtin_trap();

        std::string text;
        TSIPMsg response;
        SIPTU_ComposeResponse(response, message, kSipOk);
        SIPMsg_Compose(response, text);

        SipDialogTable dialogs{1};
        TSIPMsg bye;
        // The parsed message is passed for both arguments that open the dialog, and its own
        // authentication fields are what the BYE answers.
        SIPDialog_ComposeRequest(bye, kSipBye, {}, *dialogs.ClientCreate(message, message));
        SIPDigest_AddAnswer(bye, message.auth, {"user", "password"});
        SIPMsg_Compose(bye, text);
        SIPMsg_ParseUriHost(bye.requestUri);
        SIPUAClient_SDPExchange(message.body, SocketAddress::Ipv4(1));
    }
    return 0;
}
