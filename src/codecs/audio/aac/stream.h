// The syntax of an AAC stream above its channels: the ADTS and ADIF headers and the elements of a raw data block.
#pragma once

#include <optional>

#include "codecs/audio/aac/channel.h"

namespace korvane::aac {

// The channels of one raw data block. They lie in the slots that the stream has given their elements.
struct Block {
    std::array<Channel, kAacMaxChannels> channels;
    std::array<bool, kAacMaxChannels> present{};
    bool pair = false;
    PerBand<bool> midSide{};
};

// Everything that parsing carries from block to block. It is a small value: the decoder parses with a copy and keeps
// that only if all went well, so a damaged or incomplete block leaves no trace.
class Stream {
public:
    enum class Kind { Unknown, Raw, Adts, Adif };

    Stream(uint32_t profile, uint32_t samplingIndex, uint32_t sampleRate);

    // The next block, with any header in front of it. False when it is malformed or not supported.
    bool Read(BitReader& in, Block& block);

    // After a block has failed in `attempt`, a copy of this stream: keeps what is worth keeping of it, and gives the
    // byte at which to go on, if there is one. `start` is where the attempt began and `end` where it gave up.
    std::optional<uint32_t> Recover(const Stream& attempt, BitReader start, const BitReader& end);

    uint32_t SampleRate() const { return sampleRate_; }
    // As far as is known.
    uint32_t Channels() const { return slotsInUse_ > 0 ? slotsInUse_ : announcedChannels_; }

private:
    enum class Element { Single, Pair, Coupling, LowFrequency, Data, ProgramConfig, Fill, End };

    struct Slot {
        Element element = Element::End;
        uint32_t tag = 0;
    };

    bool ReadHeaders(BitReader& in);
    bool ReadAdtsHeader(BitReader& in);
    bool ReadAdifHeader(BitReader& in);
    bool ReadProgramConfig(BitReader& in, bool slotsBusy);
    bool ReadElements(BitReader& in, Block& block);
    bool ReadChannelElement(BitReader& in, Element element, Block& block);
    bool ReadPair(BitReader& in, Block& block) const;
    std::optional<uint32_t> FindSlot(Element element, uint32_t tag);
    bool UseSamplingIndex(uint32_t index);
    bool UseCreationRate();

    Kind kind_ = Kind::Unknown;
    bool started_ = false; // a block has been read, which fixes the format
    StreamFormat format_;
    uint32_t sampleRate_;
    uint32_t announcedChannels_ = kAacMaxChannels;
    std::optional<uint32_t> programTag_;
    std::array<Slot, kAacMaxChannels> slots_{};
    uint32_t slotsInUse_ = 0;

    bool adtsProtected_ = false;
    bool adtsBlockChecks_ = false;
    uint32_t adtsBlocksLeft_ = 0;
    uint32_t adtsFrameEnd_ = 0; // by the header that this block began with, if it did
};

} // namespace korvane::aac
