// A 7K camera whose stream connects at once and stays silent, so that talk is all that happens.
#pragma once

#include "streaming/client/sc_family.h"
#include "streaming/manager/stream_manager.h"
#include "support/sipp.h"

namespace korvane::test {

inline const std::string kSipPage =
    "HTTP/1.0 200 OK\r\n\r\nsystem_info_serialnumber='0002D1'\r\nnetwork_sip_port='5060'\r\n";

class QuietFamily final : public TSCFamilyOps {
public:
    static void Register()
    {
        // The manager's own modules are registered first, so that this entry for the 7K is the
        // later one.
        IgnoreResult(StreamMgr_RegisterModules());
        const auto create = [](TSCConn& conn) -> std::unique_ptr<TSCFamilyOps> {
            return std::make_unique<QuietFamily>(conn);
        };
        SC_RegisterModule(ScModule::Family7K, {.create = create});
    }

    explicit QuietFamily(TSCConn& conn) : conn_{conn} {}

    // The comma drops the result of SC_SetCase; set-up reports success either way.
    Result SetUp(const TSCConnectParam&) override { return SC_SetCase(conn_, ScCase::Server7K), kOk; }
    Result Start() override
    {
        // The activity begun here is the one that Stop reports as stopped, so the two must name
        // the same one. Connected is raised from within Start, as there is no answer to wait for.
        SC_BeginActivity(conn_, ScActivity::ControlChannel);
        return SC_Raise(
            conn_, sc_event::Connected{ScMediaInfo{kMediaVideo, StreamProtocol::Tcp, CodecId::None, CodecId::Mpeg4}});
    }
    void Stop() override { SC_NotifyStopped(conn_, ScActivity::ControlChannel); }

private:
    TSCConn& conn_;
};

inline TStreamMgrConnParam QuietCameraParam(uint16_t httpPort, void* statusContext)
{
    // The callback returns kStreamTalkPush and leaves its three out parameters untouched. A
    // designated initializer must list the fields in the order in which the struct declares them.
    return {.talkCallback = [](void*, const uint8_t**, uint32_t*, uint32_t*) { return kStreamTalkPush; },
            .statusContext = statusContext,
            .port = httpPort,
            .protocol = StreamProtocol::Tcp,
            .media = kMediaVideo,
            .model = "Darwin",
            .host = "127.0.0.1",
            .user = sipp::kUser,
            .password = sipp::kPassword,
            .flags = kConnParamPort | kConnParamProtocolAndMedia | kConnParamStatusContext | kConnParamTalkCallback};
}

} // namespace korvane::test
