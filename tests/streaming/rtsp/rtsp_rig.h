// A stream-manager connection to a standard RTSP server, and checks of what it delivers.
#pragma once

#include "streaming/client/streamingclient.h"
#include "support/camera/stream_rig.h"
#include "support/rtsp/rtsp_server.h"

#include <gtest/gtest.h>

namespace korvane::test {

struct RtspRig : StreamRig {
    RtspRig(uint16_t port, StreamProtocol protocol, uint32_t media = kMediaBoth) : StreamRig{port}
    {
        param.model = "Darwin";
        param.protocol = protocol;
        param.media = media;
        targetPort = port;
        IgnoreResult(SetUrl(kRtspPath));
    }

    uint32_t ClientState() const
    {
        ScRtspState state;
        EXPECT_EQ(kOk, StreamMgr_GetRtspState(Connection(), &state));
        return state.clientState;
    }
    bool WaitForState(auto state) const
    {
        return WaitUntil([&] { return ClientState() == static_cast<uint32_t>(state); });
    }
    bool WaitForMoreVideo(size_t count) { return WaitForVideo(Video().size() + count); }
};

inline int64_t TimeOf(const ReceivedFrame& frame)
{
    return int64_t{frame.info.seconds} * 1000 + frame.info.milliseconds;
}

// Which of the clip's packets the frame is, or -1. Only the configuration may stand in front of it.
inline int IndexIn(const std::vector<Bytes>& packets, const ReceivedFrame& frame)
{
    const std::string_view payload = AsText(frame.payload);
    const bool hasConfig = payload.starts_with(std::string_view{"\0\0\1\xB0", 4});
    const auto found = std::ranges::find_if(packets, [&](const Bytes& packet) {
        return hasConfig ? payload.ends_with(AsText(packet)) : payload == AsText(packet);
    });
    return found == packets.end() ? -1 : static_cast<int>(found - packets.begin());
}

} // namespace korvane::test
