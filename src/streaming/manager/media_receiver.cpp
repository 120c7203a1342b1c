/*
 * Sizes the receive pools and picks the parsers for a connection, then turns received bytes into
 * finished frames for the control. Reset comes first, then Configure, and only then data. OnData,
 * OnPacket and OnRtp all end in Parse; the track's parser answers through OnFrame, and
 * CompleteFrame stamps the frame, adds its outer packet and calls the frame callback on the same
 * thread. Extension records wait in the track for the next frame, while server text stays in the
 * receiver for all later ones. State that both delivering threads touch is kept under lock_.
 */
#include "streaming/manager/media_receiver.h"

#include "foundation/base/text.h"
#include "foundation/os/thread.h"
#include "foundation/packet/codec_table.h"
#include "streaming/manager/server_profile.h"
#include "streaming/rtsp/rtp_packet.h"

#include <utility>

namespace korvane {
namespace {

constexpr uint32_t kMaxAudioBuffers = 20;
constexpr uint32_t kPacketBufferSize = 4096 + 8;
// A picture stream over HTTP costs its system calls, so it is read in large pieces.
constexpr uint32_t kStreamBufferSize = 64 * 1024;

constexpr uint32_t kBusyRetryMs = 16;
constexpr size_t kShortestVideoFrame = 31;
constexpr size_t kMaxExtHeader = 256;
// The first report of a run marks all these bits as changed, because there is no earlier value to
// compare with.
constexpr uint32_t kAllFrameDiDoBits = DigitalIo{0xF, 0xF}.Bits();

// 3K servers send these on the audio socket; they hold no sound.
bool IsAudioFiller(ByteView audio)
{
    // Both tests must hold: ten bytes with a single one differing from 0x14 still go to the
    // parser.
    return audio.size() == 10 && std::ranges::all_of(audio, [](uint8_t byte) { return byte == 0x14; });
}

bool SendsOwnHeaders(ServerFamily family)
{
    return family == ServerFamily::Server456K || family == ServerFamily::Server7K;
}

struct ParserTypes {
    std::optional<ParserType> video;
    std::optional<ParserType> audio;
};

// An empty member means that no parser fits that medium. H.263 with G.722.1 over HTTP, for
// instance, gives a video parser and no audio parser.
ParserTypes ChooseParsers(ServerFamily family, const ScMediaInfo& stream)
{
    if (family == ServerFamily::Server7K)
        return {ParserType::RtpVideo, ParserType::RtpAmr};
    if (family == ServerFamily::Server456K)
        return {ParserType::Packets456K, ParserType::Packets456K};

    const bool overHttp = stream.protocol == StreamProtocol::Http;
    ParserTypes types;
    if (stream.videoCodec == CodecId::Jpeg && overHttp)
        types.video = ParserType::Mjpeg;
    if (stream.videoCodec == CodecId::H263)
        types.video = overHttp ? ParserType::Video3KStream : ParserType::Video3KPackets;
    if (stream.audioCodec == CodecId::G7221 && !overHttp)
        types.audio = ParserType::Audio3KG7221;
    if (stream.audioCodec == CodecId::G729A && !overHttp)
        types.audio = ParserType::Audio3KG729;
    return types;
}

} // namespace

BufferCounts BufferCounts::Clamped(uint32_t video, uint32_t audio)
{
    // Zero would leave a track with nothing to lend, so the least is one: 0 video and 50 audio
    // buffers become 1 and 20.
    return {std::clamp<uint32_t>(video, 1, BufferPool::kMaxBuffers), std::clamp<uint32_t>(audio, 1, kMaxAudioBuffers)};
}

void MediaReceiver::Track::Reset()
{
    // The prefix and the header length describe a frame still being gathered; left in place, they
    // would be applied to the first frame of the next run.
    pool.Reset();
    parser.Reset();
    prefix.Clear();
    extHeaderLength = 0;
}

void MediaReceiver::Track::OnFrame(FrameBuffer& frame, uint32_t lostPackets)
{
    if (lostPackets != 0)
        receiver_.config_.callbacks.Notify(stream_status::ParserError{lostPackets, kind});
    receiver_.CompleteFrame(*this, frame);
    // Cleared even when CompleteFrame gave the frame up, so its records cannot travel with the
    // following one.
    prefix.Clear();
}

void MediaReceiver::Track::OnText(std::string_view text)
{
    receiver_.OnServerText(text, receiver_.config_.callbacks);
}

void MediaReceiver::Reset()
{
    // The request for field mode reports is not cleared here, so one made before the run still
    // holds.
    video_.Reset();
    audio_.Reset();
    hasPredictiveVideo_ = false;
    hasDeliveredFrames_ = false;
    pictureSize_ = {};
    fieldMode_.reset();
    const Lock lock{lock_};
    diDoSource_ = DiDoSource::Audio;
    frameDiDo_.reset();
    signalLost_ = false;
}

Result MediaReceiver::Configure(ReceiverConfig config)
{
    config_ = std::move(config);
    const ScMediaInfo& stream = config_.stream;
    {
        // Text of the previous connection would otherwise be attached to the new one's frames.
        const Lock lock{lock_};
        serverText_ = {};
    }
    // The family has to be settled first: the nominal size, the pools and the parsers all depend
    // on it.
    family_ = StreamMgr_FamilyFromModel(config_.model, stream.videoCodec == CodecId::Jpeg, stream.audioCodec);
    if (const PictureSize size = StreamMgr_ResolutionToSize(config_.resolution, family_); size.width != 0)
        config_.callbacks.Notify(stream_status::NominalSize{size.width, size.height});
    ConfigurePools();
    return ConfigureParsers();
}

void MediaReceiver::ConfigurePools()
{
    BufferCounts counts = config_.bufferCounts;
    if (config_.stream.protocol == StreamProtocol::Udp) {
        const uint32_t leastVideo = family_ == ServerFamily::Server7K ? 70 : 50;
        // Clamped after the scaling. The default 8 and 5 become 32 and 10, and the video count is
        // then raised to 50, or to 70 for Server7K, as far as the pool's maximum allows.
        counts = BufferCounts::Clamped(std::max(4 * counts.video, leastVideo), 2 * counts.audio);
    }
    const bool isByteStream = config_.stream.protocol == StreamProtocol::Http && !SendsOwnHeaders(family_);
    video_.pool.Configure(counts.video, isByteStream ? kStreamBufferSize : kPacketBufferSize);
    audio_.pool.Configure(counts.audio, kPacketBufferSize);
}

Result MediaReceiver::ConfigureParsers()
{
    const ScMediaInfo& stream = config_.stream;
    const ParserTypes types = ChooseParsers(family_, stream);
    // One missing parser is accepted, as the connection can still carry the other medium.
    if (!types.video && !types.audio)
        return kFailed;

    const CodecConfigs& configs = config_.configs;
    // For Server7K and Server456K both types are filled in whatever the stream holds, so the codec
    // decides whether the medium is there at all.
    if (types.video && stream.videoCodec != CodecId::None) {
        if (const Result result = video_.parser.SetType(*types.video); Failed(result))
            return result;
        if (configs.video)
            video_.parser.SetVideoConfig(*configs.video);
    }
    if (types.audio && stream.audioCodec != CodecId::None) {
        if (const Result result = audio_.parser.SetType(*types.audio); Failed(result))
            return result;
        if (const CodecRow* codec = FindCodec(stream.audioCodec); codec && codec->rtpPlain)
            audio_.parser.SetPlainAudioCodec(stream.audioCodec);
        // An AAC layout that cannot be unpacked costs the sound, not the connection.
        if (configs.amr)
            audio_.parser.SetAmrConfig(*configs.amr);
        else if (configs.aac && Failed(audio_.parser.SetAacConfig(*configs.aac)))
            audio_.parser.Reset();
    }
    return kOk;
}

void MediaReceiver::OnData(MediaKind kind, THttpRecvBuffer& lent, PacketHeader header)
{
    OnPacket(kind, {{lent.data, lent.length}, header});
    // Given back only after the parse, since the pool may lend the buffer again at once.
    TrackOf(kind).pool.GiveBack(lent);
}

void MediaReceiver::OnPacket(MediaKind kind, const MediaPacket& packet)
{
    if (!packet.bytes.empty() && !(kind == MediaKind::Audio && IsAudioFiller(packet.bytes)))
        Parse(kind, packet);
}

void MediaReceiver::OnRtp(MediaKind kind, const ReceivedRtp& packet)
{
    Parse(kind, {packet.payload, &packet});
}

void MediaReceiver::Parse(MediaKind kind, const MediaPacket& packet)
{
    // A frame that does not parse is counted by the parser and dropped.
    IgnoreResult(TrackOf(kind).parser.Parse(packet));
}

void MediaReceiver::OnExtHeader(const ScMediaBytes& header)
{
    // The length serves twice: as the least size for the records that follow, and in CompleteFrame
    // to let through a short frame that is exactly such a header.
    TrackOf(header.kind).extHeaderLength = std::min(header.bytes.size(), kMaxExtHeader);
}

void MediaReceiver::OnExtRecords(const ScMediaBytes& records)
{
    Track& track = TrackOf(records.kind);
    if (records.bytes.size() >= track.extHeaderLength)
        track.prefix.TakeRecords(records.bytes);
}

void MediaReceiver::OnServerText(std::string_view text, const ControlCallbacks& callbacks)
{
    std::array<char, 256> terminated;
    CopyText(terminated, text);
    {
        const Lock lock{lock_};
        CopyText(serverText_, text);
    }
    // Notified outside the lock, so the control's code does not run under it. The pointer is to a
    // local array and holds only during the call.
    callbacks.Notify(stream_status::ServerText{terminated.data()});
}

void MediaReceiver::CompleteFrame(Track& track, FrameBuffer& bytes)
{
    if (track.kind == MediaKind::Video) {
        // Too short for a picture, unless it is a header that the server sent on its own.
        if (bytes.Size() < kShortestVideoFrame && bytes.Size() != track.extHeaderLength)
            return;
        // The leading length field does not count itself: a frame of 1000 bytes gets 996.
        ByteWriter{bytes.Bytes()}.U32BE(static_cast<uint32_t>(bytes.Size() - sizeof(uint32_t)));
    }
    // One copy serves both the room calculation and the outer packet. Text that changed between
    // the two would no longer fit the room reserved.
    const ServerText text = [&] {
        const Lock lock{lock_};
        return serverText_;
    }();
    // Done before the bytes are looked at, in case making room moves them.
    if (!bytes.ReserveFront(OuterPacketRoom(track.prefix, text.data())))
        return;

    const ByteSpan packet = bytes.Bytes();
    const std::optional<MediaFrame> parsed =
        ParseMediaFrame(packet, config_.trustHostZoneOnly ? PacketZone::StampedByHost : PacketZone::Any);
    if (!parsed)
        return;
    TStreamMgrFrame frame{*parsed, {}};
    // The packet was parsed just now, so its check byte can be set.
    SetFrameCheckByte(packet, frame.header);
    frame.outerPacket =
        PrependOuterPacket(bytes, frame.header.headerLength, track.prefix, text.data(), config_.textIsUtf8);

    const bool isVideo = !IsAudioCodec(frame.header.codec);
    ReportFrameState(frame.header, isVideo);
    // The track is checked as well as the codec because pictureSize_ belongs to the video thread
    // and has no lock.
    if (isVideo && track.kind == MediaKind::Video)
        FillPictureSize(frame);
    if ((CodecId::H263 | CodecId::Mpeg4).Has(frame.header.codec))
        hasPredictiveVideo_ = true;
    hasDeliveredFrames_ = true;

    const ControlCallbacks& control = config_.callbacks;
    // A busy control holds up the receiving thread, and the same frame is offered again every 16
    // ms. It is given up only when the connection is stopping.
    while (control.frame && control.frame(control.frameContext, &frame) == kStreamFrameBusy && !isStopping_())
        OSThread_Sleep(kBusyRetryMs);
}

// Only one kind of frame is listened to: one that lags behind another, or that leaves the fields empty, would make the
// inputs flicker. Under the lock.
bool MediaReceiver::TellsDiDo(const FrameHeader& frame, bool isVideo)
{
    if (!SendsOwnHeaders(family_))
        return isVideo;
    const DiDoSource source = frame.digitalIoValid ? (isVideo ? DiDoSource::FlaggedVideo : DiDoSource::FlaggedAudio)
                                                   : (isVideo ? DiDoSource::Video : DiDoSource::Audio);
    // Only a frame with something to say raises the rank. Starting from Audio, an unflagged video
    // frame with an input set raises it to Video; unflagged audio is then ignored, until a flagged
    // frame takes over. Nothing but Reset lowers it.
    if (frame.digitalIoValid || frame.digitalInputs != 0 || frame.digitalOutputs != 0)
        diDoSource_ = std::max(diDoSource_, source);
    return source == diDoSource_;
}

void MediaReceiver::ReportFrameState(const FrameHeader& frame, bool isVideo)
{
    const uint32_t bits = DigitalIo{frame.digitalInputs, frame.digitalOutputs}.Bits();
    uint32_t changedBits = 0;
    bool signalChanged = false;
    {
        const Lock lock{lock_};
        if (TellsDiDo(frame, isVideo)) {
            // Exclusive or leaves just the bits that differ: 0x1 followed by 0x3 gives 0x2.
            changedBits = frameDiDo_ ? *frameDiDo_ ^ bits : kAllFrameDiDoBits;
            frameDiDo_ = bits;
        }
        // The stored flag starts as false, so a first picture without the flag reports nothing.
        // Audio frames leave it untouched.
        signalChanged = isVideo && std::exchange(signalLost_, frame.trailingFlag) != frame.trailingFlag;
    }
    if (changedBits != 0)
        config_.callbacks.Notify(stream_status::DiDoChanged{changedBits, bits});
    if (signalChanged)
        config_.callbacks.Notify(stream_status::VideoSignal{frame.trailingFlag});
}

void MediaReceiver::FillPictureSize(MediaFrame& frame)
{
    if (frame.header.IsKey() && !config_.passThrough) {
        const PictureSize found =
            ProbePictureSize(SizeProbeOf(frame.header.codec), frame.Payload()).value_or(PictureSize{});
        // Each dimension falls back on its own to the last one known. Frames before the first
        // successful probe carry 0 by 0.
        pictureSize_ = {found.width != 0 ? found.width : pictureSize_.width,
                        found.height != 0 ? found.height : pictureSize_.height};
    }
    frame.header.width = pictureSize_.width;
    frame.header.height = pictureSize_.height;
}

// 3K audio packets say nothing about inputs and outputs, so they can be given what the video says.
void MediaReceiver::ShareDiDoWithAudio(uint32_t bits)
{
    if (family_ == ServerFamily::Server3K && audio_.parser.OwnerSuppliesDiDo())
        audio_.parser.SetDiDo(DigitalIo::FromBits(bits));
}

void MediaReceiver::OnFieldMode(FieldMode mode)
{
    // While reports are off the mode is not stored either, so the first one after they are
    // switched on counts as a change.
    if (reportFieldMode_ && std::exchange(fieldMode_, mode) != mode)
        config_.callbacks.Notify(stream_status::FieldMode{mode.fields, mode.interlaced});
}

} // namespace korvane
