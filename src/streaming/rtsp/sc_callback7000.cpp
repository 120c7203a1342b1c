#include "streaming/rtsp/sc_callback7000.h"

#include "foundation/base/trace.h"
#include "foundation/os/clock.h"
#include "foundation/packet/codec_table.h"

namespace korvane {
namespace {

constexpr ScAudioRefusal kNoAudio{.direction = StreamDirection::Downstream, .mode = ServerAudioMode::Disabled};
constexpr ScAudioRefusal kVideoWithoutAudio{
    .direction = StreamDirection::Downstream, .mode = ServerAudioMode::Disabled, .streamGoesOn = true};

// The transport to try when this one brings no media.
ScEvent NextTransport(StreamProtocol protocol)
{
    switch (protocol) {
    case StreamProtocol::Multicast: return sc_event::RollToRtspMulticast{};
    case StreamProtocol::RtspMulticast: return sc_event::RollToUdp{};
    case StreamProtocol::Udp: return sc_event::UdpFailed{};
    case StreamProtocol::Tcp: return sc_event::RollToHttp{};
    default: return sc_event::TransportBlocked{};
    }
}

// The transport to try when the server refuses to set this one up: UDP, unless that is what it refused.
ScEvent TransportInstead(StreamProtocol protocol)
{
    return protocol == StreamProtocol::Udp ? ScEvent{sc_event::UdpFailed{}} : ScEvent{sc_event::RollToUdp{}};
}

std::optional<ScEvent> EventOf(const RtspFailure& failure, StreamProtocol protocol)
{
    if (failure.credentialsRefused)
        return sc_event::RtspAuthFailed{};
    if (failure.transportRefused)
        return TransportInstead(protocol);
    if (failure.connectionRefused)
        return sc_event::RollToHttp{};
    switch (failure.code) {
    case kRtspErrNoMedia:
    case kRtspErrUdpSocket: return NextTransport(protocol);
    case kRtspErrBadSdp:
    case kRtspErrSendDescribe:
    case kRtspErrDescribe:
    case kRtspErrSendSetup:
    case kRtspErrSetup:
    case kRtspErrSendPlay:
    case kRtspErrPlay: return sc_event::TransportBlocked{};
    case kRtspErrServerFull: return sc_event::ConnectionLimit{};
    // Not mended by another transport.
    case kRtspErrTooLarge: return sc_event::SessionRefused{};
    case kRtspErrNotFound: return sc_event::WrongServerType{};
    case kRtspErrNoAnswer: return sc_event::RtspRefused{};
    case kRtspErrMediaStopped: return sc_event::RtspTimeout{};
    case kErrOutOfMemory: return sc_event::OutOfResources{};
    default: return std::nullopt;
    }
}

} // namespace

void Family7KEvents::BeginRun(uint32_t requestedMedia)
{
    requestedMedia_ = requestedMedia;
    recording_ = false;
    positionSeconds_ = 0;
}

void Family7KEvents::OnDescribed(const RtspDescription& description)
{
    clock_ = FrameClock{description};
    recording_ = description.range.has_value();
    const CodecRow* audio = FindCodec(description.audioCodec);
    stream_ = {description.media, SC_GetProtocol(conn_),
               description.aac            ? CodecId::Aac
               : audio && audio->rtpPlain ? description.audioCodec
                                          : CodecId::Gamr,
               CodecId::Mpeg4};

    if (description.media & kMediaVideo)
        SC_Notify(conn_, sc_event::VideoConfig{description.videoConfig});
    // An empty AMR record stands for any other audio.
    if ((description.media & kMediaAudio) && description.aac)
        SC_Notify(conn_, sc_event::AacConfig{*description.aac});
    else if (description.media & kMediaAudio)
        SC_Notify(conn_, sc_event::AmrConfig{description.amr.value_or(SdpAmrConfig{})});
    if (description.range)
        SC_Notify(conn_, sc_event::PlaybackRange{*description.range});
}

void Family7KEvents::SC_7K_ReportConnected()
{
    if (requestedMedia_ & ~stream_.media & kMediaAudio)
        SC_Notify(conn_, sc_event::AudioModeForbids{kVideoWithoutAudio});
    SC_Notify(conn_, sc_event::Connected{stream_});
    SC_SetState(conn_, ScState::MediaRunning);
}

void Family7KEvents::OnPlaying(const RtspPlayStart& start, bool first)
{
    clock_.OnPlaying(start);
    positionSeconds_ = static_cast<uint32_t>(start.positionMs / 1000);
    if (first)
        SC_7K_ReportConnected();
}

void Family7KEvents::ReportExtension(MediaKind kind, const ReceivedRtp& packet)
{
    const RtpExtRecords& records = packet.records;
    if (records.textChanged)
        SC_Notify(conn_, sc_event::ServerText{packet.text});
    if (records.videoConfig)
        SC_Notify(conn_, sc_event::ExtVideoConfig{*records.videoConfig});
    if (records.audioConfig)
        SC_Notify(conn_, sc_event::ExtAudioConfig{*records.audioConfig});
    if (records.header) {
        SC_Notify(conn_, sc_event::ExtHeader{ScMediaBytes{kind, *records.header}});
        SC_Notify(conn_, sc_event::ExtRecords{ScMediaBytes{kind, records.upToHeader}});
    }
    if (records.mediaWords)
        SC_Notify(conn_, sc_event::ExtMediaWords{ScMediaBytes{kind, *records.mediaWords}});
    if (records.userData)
        SC_Notify(conn_, sc_event::ExtUserData{*records.userData});
    if (records.shortTextChanged)
        SC_Notify(conn_, sc_event::ExtShortText{packet.shortText});
}

void Family7KEvents::OnPacket(MediaKind kind, ReceivedRtp& packet)
{
    ReportExtension(kind, packet);
    packet.capture = clock_.Stamp(kind, packet.header.timestamp, OSTime_GetUtcMs());
    if (kind == MediaKind::Video || stream_.media == kMediaAudio)
        positionSeconds_.store(packet.capture.seconds, std::memory_order_relaxed);
    SC_DeliverRtp(conn_, kind, packet);
}

void Family7KEvents::OnSenderReport(MediaKind kind, const SenderReport& report)
{
    KORVANE_TRACE(TrafficDetail, &conn_, "%s send report: %u, %u, %u\n", kind == MediaKind::Video ? "video" : "audio",
                  report.ntpSeconds, report.ntpFraction, report.timestamp);
    clock_.OnSenderReport(kind, report, OSTime_GetUtcMs());
}

void Family7KEvents::OnFailure(const RtspFailure& failure)
{
    KORVANE_TRACE(Notice, &conn_, "RTSP failed: %d\n", failure.code);
    if (failure.code == kRtspErrNoAudio)
        SC_Notify(conn_, sc_event::AudioModeForbids{kNoAudio});
    else if (const auto event = EventOf(failure, SC_GetProtocol(conn_)))
        SC_Notify(conn_, *event);
}

} // namespace korvane
