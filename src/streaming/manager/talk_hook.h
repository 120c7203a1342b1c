// How talk upload plugs into the stream manager. Without a registered module the talk calls are refused.
#pragma once

#include "streaming/client/sc_events.h"
#include "streaming/manager/stream_manager.h"

#include <memory>

namespace korvane {

// One for each connection, for its whole life; it is destroyed after the streaming-client connection was released.
// Every call comes with no lock of the manager held.
class TalkUpload {
public:
    virtual ~TalkUpload() = default;

    // Before each start of a 456K or 7K connection; a failure fails the connect.
    virtual Result Prepare(ServerFamily family) = 0;
    // Sees each event of the connection, on its thread, before the manager does.
    virtual void OnEvent(const ScEvent& event) = 0;

    virtual Result Start() = 0;
    virtual Result Send(const MediaFrame& frame) = 0;
    // Also at every disconnect, whether talk runs or not.
    virtual Result Stop() = 0;
    // Once, before the streaming-client connection is released: give up whatever could still use it.
    virtual void Release() {}

    // On the family's sending thread.
    virtual THttpRecvBuffer* PullPacket() = 0;
    virtual void ReturnPacket(THttpRecvBuffer& packet) = 0;
};

using TalkUploadFactory = std::unique_ptr<TalkUpload> (*)(TStreamMgrConn& connection);

void StreamMgr_RegisterTalkUpload(TalkUploadFactory factory);

} // namespace korvane
