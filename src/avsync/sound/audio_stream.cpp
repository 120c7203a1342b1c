#include "avsync/sound/audio_stream.h"

#include "foundation/os/clock.h"

#include <algorithm>
#include <utility>

namespace korvane {
namespace {

constexpr uint32_t kPlayerRetryMs = 2000;

// AAC's frames are long at low rates, and a full queue of them would put the sound seconds behind.
size_t QueueLimit(CodecId codec, uint32_t sampleRate, size_t blocks)
{
    if (codec != CodecId::Aac)
        return blocks;
    return sampleRate == 8000 ? 3 : sampleRate == 16000 ? 5 : sampleRate == 32000 ? 10 : blocks;
}

void DeliverSound(const ChannelCallbacks& callbacks, FrameHeader header, MediaTime time, uint32_t durationMs,
                  uint32_t sampleRate, const PcmFrame& pcm)
{
    ByteView sound = pcm.View();
    if (const ByteSpan buffer = callbacks.soundBuffer; buffer.data()) {
        if (sound.size() > buffer.size())
            return;
        std::copy_n(sound.data(), sound.size(), buffer.data());
        sound = buffer.first(sound.size());
    }
    header.seconds = time.seconds;
    header.milliseconds = time.milliseconds;
    header.channels = std::max<uint8_t>(header.channels, 1);
    const AvSyncHookSound record{.data = sound.data(),
                                 .size = pcm.bytes,
                                 .frame = &header,
                                 .durationMs = durationMs,
                                 .sampleRate = sampleRate,
                                 .channels = pcm.channels};
    callbacks.Deliver(&record);
}

} // namespace

AudioStream::AudioStream(SoundOutput& output, AudioFocus focus, PresentationClock& clock, std::function<void()> notice)
    : output_{output}, focus_{focus}, clock_{clock}, notice_{std::move(notice)}
{}

void AudioStream::Restart(bool running)
{
    const Lock lock{inputLock_};
    running_ = running;
    Silence();
    firstSound_ = interrupted_ = false;
    const Lock queueLock{queueLock_};
    heard_ = false;
}

void AudioStream::Silence()
{
    player_.reset();
    playerChannels_ = 0;
    playing_ = false;
    decoder_.Close();
    codec_ = CodecId::None;
    undecodable_ = false;
    Flush();
    clock_.NoteSilence();
}

void AudioStream::Flush()
{
    const Lock lock{queueLock_};
    queued_ = 0;
    openBlockBytes_ = 0;
}

void AudioStream::SetOutput(bool on)
{
    const Lock lock{inputLock_};
    if (outputOn_ && !on)
        Silence();
    outputOn_ = on;
}

Result AudioStream::SetVolume(uint32_t volume)
{
    const Lock lock{inputLock_};
    volume_ = std::min(volume, kAvSyncFullVolume);
    return player_ && Failed(player_->SetVolume(static_cast<int32_t>(volume_ - kAvSyncFullVolume))) ? kFailed : kOk;
}

Result AudioStream::Input(const MediaFrame& media, AvSyncMediaMode mode, const ChannelCallbacks& callbacks)
{
    const FrameHeader& packet = media.header;
    std::array<uint32_t, kDataPacketMaxAudioFrames> sizes{};
    if (packet.frameCount > sizes.size() || Failed(DataPacket_GetAudioFrameSizes(media.bytes, sizes))) {
        callbacks.Send(AvSyncMalformedFrame{AvSyncMediaKind::Audio});
        return kFailed;
    }
    ByteReader payload{media.Payload()};
    PcmFrame pcm;
    uint32_t offsetMs = 0;
    for (uint32_t i = 0; i < packet.frameCount; ++i) {
        Frame frame{packet, mode, offsetMs, payload.Bytes(sizes[i])};
        const Outcome outcome = TakeFrame(frame, callbacks.WantsSound(), pcm);
        const uint32_t durationMs = frame.format.DurationMs(frame.bytes.size());
        offsetMs += durationMs;
        switch (outcome) {
        case Outcome::Decoded:
            if (callbacks.WantsSound())
                DeliverSound(callbacks, packet, frame.time, durationMs, frame.format.sampleRate, pcm);
            break;
        case Outcome::Passed: break;
        case Outcome::Damaged: callbacks.Send(AvSyncDecodeError{AvSyncMediaKind::Audio, frame.result}); break;
        case Outcome::Malformed: callbacks.Send(AvSyncMalformedFrame{AvSyncMediaKind::Audio}); return kFailed;
        case Outcome::OpenFailed:
            callbacks.Send(AvSyncDecodeError{AvSyncMediaKind::Audio, frame.result});
            return frame.result;
        case Outcome::Refused: return frame.result;
        }
    }
    return kOk;
}

AudioStream::Outcome AudioStream::TakeFrame(Frame& frame, bool decodeAnyway, PcmFrame& pcm)
{
    const Lock lock{inputLock_};
    if (!running_) {
        frame.result = kAvSyncErrNotStarted;
        return Outcome::Refused;
    }
    const bool reopened = SelectFormat(frame.packet);
    if (Failed(frame.result = openResult_))
        return reopened ? Outcome::OpenFailed : Outcome::Refused;

    frame.format = decoder_.Format();
    frame.time = MediaTime{frame.packet.seconds, frame.packet.milliseconds}.After(frame.offsetMs);
    if (frame.bytes.empty() || frame.bytes.size() > MostFrameBytes(frame.format))
        return Outcome::Malformed;

    const bool decode = outputOn_ || decodeAnyway;
    if (decode)
        frame.result = decoder_.Decode(frame.bytes, pcm);
    if (outputOn_)
        KeepPlayer();
    if (player_)
        Queue(frame, pcm);
    else
        clock_.NoteSound(frame.time, frame.mode, OSTime_GetTickMs());
    return !decode ? Outcome::Passed : Failed(frame.result) ? Outcome::Damaged : Outcome::Decoded;
}

// True when the decoder had to be opened.
bool AudioStream::SelectFormat(const FrameHeader& packet)
{
    if (packet.codec == codec_ && packet.sampleRate == sampleRate_)
        return false;
    Silence();
    codec_ = packet.codec;
    sampleRate_ = packet.sampleRate;
    openResult_ = decoder_.Open(codec_, sampleRate_);
    undecodable_ = Failed(openResult_);
    mostQueued_ = QueueLimit(codec_, sampleRate_, kBlocks);
    return true;
}

// Sound devices come and go, with a monitor that sleeps or a remote desktop. While no player can be had, the stream
// goes on like muted sound.
void AudioStream::KeepPlayer()
{
    if (player_ && player_->Broken())
        player_.reset();
    if (playerChannels_ != decoder_.Format().channels ||
        (!player_ && OSTime_GetTickMs() - playerTriedMs_ >= kPlayerRetryMs))
        BuildPlayer();
}

void AudioStream::BuildPlayer()
{
    const AudioFormat& format = decoder_.Format();
    const uint32_t slotBytes = format.frameBytes * format.channels * FramesPerBlock();
    player_.reset();
    playerChannels_ = format.channels;
    playing_ = false;
    Flush();
    {
        const Lock lock{queueLock_};
        slotBytes_ = slotBytes;
    }
    const TAudioPlayerParam param{slotBytes * std::max(format.blockFactor / 2, 1u), focus_, format.channels,
                                  format.sampleRate, this};
    if (!Failed(CatchOutOfMemory([&] { return output_.CreatePlayer(param, player_); })))
        // A player that takes no volume plays at full volume.
        IgnoreResult(SetVolume(volume_));
    playerTriedMs_ = OSTime_GetTickMs();
}

// A frame that finds the queue full is not heard, which keeps the sound from falling behind. Nor is one that comes
// faster than it can be played beside its pictures.
void AudioStream::Queue(const Frame& frame, const PcmFrame& pcm)
{
    if (faster_ && frame.mode != AvSyncMediaMode::Audio)
        return;
    size_t queued = 0;
    {
        const Lock lock{queueLock_};
        // Each block fills its slot: a frame that is longer or shorter runs on into the next block.
        const uint32_t bytesPerSecond = frame.format.sampleRate * frame.format.channels * sizeof(int16_t);
        ByteView sound = pcm.View().first(std::min<size_t>(pcm.bytes, pcm.View().size()));
        for (uint32_t taken = 0; !sound.empty() && slotBytes_ != 0 && queued_ < mostQueued_;) {
            Block& block = blocks_[(head_ + queued_) % kBlocks];
            if (openBlockBytes_ == 0) {
                block.time = frame.time.After(
                    bytesPerSecond != 0 ? static_cast<uint32_t>(uint64_t{taken} * 1000 / bytesPerSecond) : 0);
                block.mode = frame.mode;
                block.bytes = 0;
            }
            const size_t bytes = std::min<size_t>(sound.size(), slotBytes_ - openBlockBytes_);
            std::copy_n(sound.data(), bytes, block.pcm.data() + block.bytes);
            block.bytes = openBlockBytes_ += static_cast<uint32_t>(bytes);
            sound = sound.subspan(bytes);
            taken += static_cast<uint32_t>(bytes);
            if (openBlockBytes_ == slotBytes_) {
                openBlockBytes_ = 0;
                ++queued_;
            }
        }
        queued = queued_;
    }
    // Some sound in hand rides out the network's jitter. Sound played at another speed than its own is not heard
    // beside pictures.
    if (playing_ || queued < std::min<size_t>(2 * frame.format.blockFactor, mostQueued_ - 1) ||
        (offSpeed_ && frame.mode != AvSyncMediaMode::Audio))
        return;
    playing_ = !Failed(player_->Start());
    if (!playing_)
        player_.reset();
}

void AudioStream::SetRate(uint32_t numerator, uint32_t denominator)
{
    const uint64_t faster = uint64_t{std::max(numerator, 1u)}, normal = uint64_t{std::max(denominator, 1u)};
    offSpeed_ = faster != normal;
    faster_ = faster > normal;
}

void AudioStream::DropBefore(std::optional<MediaTime> picture)
{
    if (faster_)
        return DropQueued(kBlocks, [](const Block&) { return true; });
    if (picture)
        DropQueued(kBlocks, [&](const Block& block) { return picture->MsSince(block.time) > kLongestWaitForSoundMs; });
}

void AudioStream::DropSteppedOver()
{
    DropQueued(kStepBlocks, [](const Block&) { return true; });
}

template <typename Late>
void AudioStream::DropQueued(size_t most, Late late)
{
    const Lock lock{queueLock_};
    for (; most > 0 && queued_ > 0 && late(blocks_[head_]); --most) {
        head_ = (head_ + 1) % kBlocks;
        --queued_;
    }
}

void AudioStream::Refill(ByteSpan half)
{
    std::ranges::fill(half, uint8_t{0});
    const Lock lock{queueLock_};
    for (; queued_ > 0 && half.size() >= slotBytes_; half = half.subspan(slotBytes_)) {
        const Block& block = blocks_[head_];
        std::copy_n(block.pcm.begin(), std::min(block.bytes, slotBytes_), half.begin());
        clock_.NoteSound(block.time, block.mode, OSTime_GetTickMs());
        head_ = (head_ + 1) % kBlocks;
        --queued_;
        if (!std::exchange(heard_, true)) {
            firstSound_ = true;
            notice_();
        }
    }
}

void AudioStream::Interrupted()
{
    interrupted_ = true;
    notice_();
}

void AudioStream::SendNotices(AvSyncMediaMode mode, const ChannelCallbacks& callbacks)
{
    if (firstSound_.exchange(false))
        callbacks.Send(AvSyncFirstSound{mode});
    if (interrupted_.exchange(false))
        callbacks.Send(AvSyncSoundStopped{mode});
}

} // namespace korvane
