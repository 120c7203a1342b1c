// The sound half of a channel: splits packets into frames, decodes them on the feeding thread, queues the sound for
// the channel's player and sets the presentation clock by what is heard. Any thread may call.
//
// The input lock guards the decoder and the player. It is held for one frame at a time and never during a callback,
// so muting or stopping waits for one frame's decoding at most. The queue lock is all that a refill takes.
#pragma once

#include "avsync/callbacks.h"
#include "avsync/codec/audio_decoder.h"
#include "avsync/pacing.h"
#include "avsync/sound/sound_output.h"
#include "foundation/packet/media_frame.h"

#include <atomic>
#include <functional>
#include <optional>

namespace korvane {

class AudioStream final : SoundSource {
public:
    // `notice` is called when SendNotices has something to send.
    AudioStream(SoundOutput& output, AudioFocus focus, PresentationClock& clock, std::function<void()> notice);
    ~AudioStream() { player_.reset(); }

    // Packets are taken between Start and Stop. Both silence the stream and make the next packet open everything anew.
    void Start() { Restart(true); }
    void Stop() { Restart(false); }
    void Flush();
    // With the output off, or without a working player, frames still move the clock and reach the hook.
    void SetOutput(bool on);
    Result SetVolume(uint32_t volume);

    // kFailed for a malformed frame, which ends its packet; the opening's code for a format that cannot be decoded.
    Result Input(const MediaFrame& frame, AvSyncMediaMode mode, const ChannelCallbacks& callbacks);

    // The sound that arrives cannot be decoded, so pictures should not wait for it.
    bool Undecodable() const { return undecodable_; }

    // The speed at which the server plays. Off the normal speed no player starts, and faster than it no sound is kept.
    void SetRate(uint32_t numerator, uint32_t denominator);
    // From the render thread: the queued sound that has fallen behind the picture shown, or about to be, goes; while
    // playing faster, all of it does.
    void DropBefore(std::optional<MediaTime> picture);
    // A paused channel has stepped to a picture: some of the sound that came meanwhile goes, whatever its time.
    void DropSteppedOver();

    // The events that arise on the player's thread, which holds locks; the render thread sends them.
    void SendNotices(AvSyncMediaMode mode, const ChannelCallbacks& callbacks);

private:
    static constexpr size_t kBlocks = 14;
    static constexpr size_t kStepBlocks = 11;

    // What one slot of the player's buffer gets: a frame, two of G.729's short ones, or the sound of frames of any
    // length in a row.
    struct Block {
        MediaTime time;
        AvSyncMediaMode mode{};
        uint32_t bytes = 0;
        std::array<uint8_t, sizeof(PcmFrame::samples)> pcm;
    };

    struct Frame {
        const FrameHeader& packet;
        AvSyncMediaMode mode;
        uint32_t offsetMs; // after the packet's time
        ByteView bytes;    // empty when the packet does not hold them
        MediaTime time{};
        AudioFormat format{};
        Result result = kOk;
    };

    enum class Outcome { Decoded, Passed, Damaged, Malformed, OpenFailed, Refused };

    Outcome TakeFrame(Frame& frame, bool decodeAnyway, PcmFrame& pcm);
    bool SelectFormat(const FrameHeader& packet);
    void KeepPlayer();
    void BuildPlayer();
    void Queue(const Frame& frame, const PcmFrame& pcm);
    void Restart(bool running);
    void Silence();
    // Up to `most` blocks from the head of the queue, while they are `late`.
    template <typename Late>
    void DropQueued(size_t most, Late late);
    uint32_t FramesPerBlock() const { return codec_ == CodecId::G729A ? 2 : 1; }
    // The longest frame that is not damage.
    size_t MostFrameBytes(const AudioFormat& format) const
    {
        return format.codedBytesPerMs != 0 ? PcmFrame{}.samples.size() : 2 * FramesPerBlock() * format.frameBytes;
    }

    void Refill(ByteSpan half) override;
    void Interrupted() override;

    SoundOutput& output_;
    const AudioFocus focus_;
    PresentationClock& clock_;
    const std::function<void()> notice_;
    std::atomic<bool> undecodable_{false};
    std::atomic<bool> firstSound_{false};
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> offSpeed_{false};
    std::atomic<bool> faster_{false};

    CritSec inputLock_;
    bool running_ = false;
    bool outputOn_ = true;
    uint32_t volume_ = kAvSyncFullVolume;
    CodecId codec_ = CodecId::None; // with sampleRate_, what the decoder was last opened for
    uint32_t sampleRate_ = 0;
    Result openResult_ = kOk;
    AudioDecoder decoder_;
    std::unique_ptr<SoundPlayer> player_;
    uint32_t playerChannels_ = 0; // 0 until a player has been tried
    uint32_t playerTriedMs_ = 0;
    bool playing_ = false;
    size_t mostQueued_ = kBlocks;

    CritSec queueLock_;
    std::array<Block, kBlocks> blocks_;
    size_t head_ = 0;
    size_t queued_ = 0;
    uint32_t openBlockBytes_ = 0; // of the block behind the queued ones
    uint32_t slotBytes_ = 0;
    bool heard_ = false;
};

} // namespace korvane
