// GStreamer's RTSP server beside a test of either build. It plays a clip of MPEG-4 from its start to each client, over
// UDP, TCP, multicast and the HTTP tunnel, all on one port. Link test_rtsp_server.
//
//   RtspServer server;
//   host.Put("DarwinConnection", true);
//   host.Put("Url", server.Url());
//
// or, with a StreamRig: rig.param.model = "Darwin"; rig.SetUrl(server.Url().c_str()). A SimulatedCamera with
// "--family 7k --rtsp-port N" announces it as a 7K camera's stream.
#pragma once

#include "support/files.h"
#include "support/process.h"

namespace korvane::test {

inline constexpr char kRtspPath[] = "/live.sdp";
inline constexpr char kRtspUser[] = "viewer";
inline constexpr char kRtspPassword[] = "secret";

enum class RtspAudio { None, Aac, Amr };

struct RtspServerOptions {
    RtspAudio audio = RtspAudio::Aac; // a tone of 440 Hz; AAC is 16 kHz mono
    bool recording = false;           // has a range, and can be paused and sought; not with AMR
    // The clip has a key frame every second. A live stream ends with it too.
    std::string source = "testsrc2=s=176x144";
    int fps = 10;
    int seconds = 90;
    std::string quality = "-q:v 4";
    std::string login{}; // "basic" or "digest"
    int sessionTimeoutSeconds = 0;
    std::string address = "127.0.0.1"; // "::" for both IP versions
    std::string payloader{};           // properties of both payloaders: "seqnum-offset=65530"
    bool udpOnly = false;              // a SETUP over TCP, or in the tunnel, is answered 461
};

class RtspServer {
public:
    // It listens when this returns.
    explicit RtspServer(const RtspServerOptions& options = {}, uint16_t port = FreePort());

    uint16_t Port() const { return port_; }
    std::string Url() const;
    // The MP4 file that it plays.
    const std::string& Clip() const { return clip_; }
    // The clip's packets of one kind, 'v' or 'a'. They do not hold the video configuration.
    std::vector<Bytes> Packets(char kind) const;
    // How many requests with that method, such as "PLAY", it has served.
    size_t Count(std::string_view method) const;

    Peer& Process() { return peer_; }

private:
    const uint16_t port_;
    const std::string clip_;
    const std::string logPath_;
    Peer peer_;
};

// A faulty network in front of the server; see rtsp_relay.py for the options, such as "--split --udp block".
class RtspRelay {
public:
    RtspRelay(const RtspServer& server, const std::string& options);

    uint16_t Port() const { return port_; }

private:
    const uint16_t port_ = FreePort();
    Peer peer_;
};

} // namespace korvane::test
