// A server's side of a control channel, as messages with a zero byte between them, and also as the bare byte stream.
#include "foundation/packet/codec_id.h"
#include "support/scripted_conversation.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    test::ScriptedConversation client;
    client.connected = true;
    for (std::string_view rest = AsText({data, size}); !rest.empty();) {
        for (const auto direction : {StreamDirection::Upstream, StreamDirection::Downstream}) {
            if (client.talk.CanOpen(direction))
                client.talk.Open(direction,
                                 {kMediaAudio, direction == StreamDirection::Downstream, {{CodecId::G729A}}});
        }
        client.talk.Receive(AsBytes(CtrlChWyndrel_FrameMessage(TakeUntil(rest, '\0'), false)));
        client.now += 9000;
        client.talk.Poll(12000);
    }
    client.talk.Finish();
    client.talk.Begin(true);
    client.talk.Receive({data, size});
    return 0;
}
