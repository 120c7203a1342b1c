#include "codecs/audio/aac/stream.h"

namespace korvane::aac {
namespace {

constexpr uint32_t kAdifMagic = 0x41444946; // "ADIF"
constexpr uint32_t kSyncWord = 0xFFF;
constexpr unsigned kSyncBits = 12;
constexpr unsigned kCrcBits = 16;

// The layer bits, always 0 in ADTS, make a chance match in the payload four times rarer.
bool AtAdtsHeader(std::span<const uint8_t> bytes, uint32_t position)
{
    return position + 1 < bytes.size() && bytes[position] == 0xFF && (bytes[position + 1] & 0xF6) == 0xF0;
}

void SkipDataElement(BitReader& in)
{
    in.Skip(4); // tag
    const bool align = in.Flag();
    uint32_t count = in.Read(8);
    if (count == 255)
        count += in.Read(8);
    if (align)
        in.Align();
    in.Skip(8 * count);
}

// Padding, dynamic range control or spectral band replication: none is applied.
void SkipFillElement(BitReader& in)
{
    uint32_t count = in.Read(4);
    if (count == 15)
        count += in.Read(8) - 1;
    in.Skip(8 * count);
}

// The number of channels in a program configuration's list of single and pair elements.
uint32_t CountChannels(BitReader& in, uint32_t elements)
{
    uint32_t channels = 0;
    for (; elements > 0; --elements) {
        channels += in.Flag() ? 2 : 1;
        in.Skip(4); // tag
    }
    return channels;
}

} // namespace

Stream::Stream(uint32_t profile, uint32_t samplingIndex, uint32_t sampleRate)
    : format_{profile, samplingIndex}, sampleRate_(sampleRate)
{}

bool Stream::Read(BitReader& in, Block& block)
{
    if (!ReadHeaders(in) || !ReadElements(in, block))
        return false;
    in.Align();
    if (kind_ == Kind::Adts) {
        in.Skip(adtsBlockChecks_ ? kCrcBits : 0);
        --adtsBlocksLeft_;
    }
    started_ = true;
    return true;
}

std::optional<uint32_t> Stream::Recover(const Stream& attempt, BitReader start, const BitReader& end)
{
    constexpr uint32_t kSearchBytes = 768;
    if (!started_ && attempt.kind_ == Kind::Adts) {
        kind_ = attempt.kind_;
        sampleRate_ = attempt.sampleRate_;
        announcedChannels_ = attempt.announcedChannels_;
    }
    if (kind_ != Kind::Adts)
        return std::nullopt;

    adtsBlocksLeft_ = 0;
    // Damage may have led the parser into the next frame, so the search starts from the beginning of this one.
    const uint32_t first = start.BitPosition() / 8 + 1;
    if (attempt.adtsFrameEnd_ >= first && AtAdtsHeader(start.Bytes(), attempt.adtsFrameEnd_))
        return attempt.adtsFrameEnd_;
    for (uint32_t position = first; position <= end.BitPosition() / 8 + kSearchBytes; ++position) {
        if (AtAdtsHeader(start.Bytes(), position))
            return position;
    }
    return std::nullopt;
}

bool Stream::ReadHeaders(BitReader& in)
{
    adtsFrameEnd_ = 0;
    if (kind_ == Kind::Unknown)
        kind_ = in.Peek(32) == kAdifMagic ? Kind::Adif : in.Peek(kSyncBits) == kSyncWord ? Kind::Adts : Kind::Raw;
    if (kind_ == Kind::Adts)
        return adtsBlocksLeft_ > 0 || ReadAdtsHeader(in);
    return started_ || (kind_ == Kind::Adif ? ReadAdifHeader(in) : UseCreationRate());
}

bool Stream::UseSamplingIndex(uint32_t index)
{
    if (index >= std::size(kSamplingRates))
        return false;
    format_.samplingIndex = index;
    sampleRate_ = kSamplingRates[index].hertz;
    return true;
}

bool Stream::UseCreationRate()
{
    if (format_.samplingIndex != kAacIndexFromRate)
        return UseSamplingIndex(format_.samplingIndex);
    format_.samplingIndex = 0;
    while (format_.samplingIndex + 1 < std::size(kSamplingRates) &&
           kSamplingRates[format_.samplingIndex].hertz > sampleRate_)
        ++format_.samplingIndex;
    return true;
}

bool Stream::ReadAdtsHeader(BitReader& in)
{
    if (in.Peek(kSyncBits) != kSyncWord)
        in.Skip(8); // one stray byte is forgiven
    const uint32_t frameStart = in.BitPosition() / 8;
    if (in.Read(kSyncBits) != kSyncWord)
        return false;

    in.Skip(3); // MPEG version, layer
    const bool isProtected = !in.Flag();
    const uint32_t profile = in.Read(2);
    const uint32_t samplingIndex = in.Read(4);
    in.Skip(1); // private
    const uint32_t channels = in.Read(3);
    in.Skip(4); // copyright and origin
    adtsFrameEnd_ = frameStart + in.Read(13);
    in.Skip(11); // buffer fullness
    adtsBlocksLeft_ = in.Read(2) + 1;

    if (!started_) {
        adtsProtected_ = isProtected;
        format_.profile = profile;
        announcedChannels_ = channels == 1 ? 1 : kAacMaxChannels;
        if (!UseSamplingIndex(samplingIndex))
            return false;
    }
    // The positions of all blocks but the first, and the header's own check.
    in.Skip(adtsProtected_ ? kCrcBits * adtsBlocksLeft_ : 0);
    adtsBlockChecks_ = adtsProtected_ && adtsBlocksLeft_ > 1;
    return true;
}

bool Stream::ReadAdifHeader(BitReader& in)
{
    in.Skip(32); // magic
    if (in.Flag())
        in.Skip(72); // copyright identifier
    in.Skip(2);      // origin
    const bool constantRate = !in.Flag();
    in.Skip(23); // bit rate
    for (uint32_t programs = in.Read(4) + 1; programs > 0; --programs) {
        in.Skip(constantRate ? 20 : 0); // buffer fullness
        if (!ReadProgramConfig(in, false))
            return false;
    }
    return true;
}

// Only the first program that is met counts. Its channels are given slots afresh, as their elements arrive.
bool Stream::ReadProgramConfig(BitReader& in, bool slotsBusy)
{
    const uint32_t tag = in.Read(4);
    in.Skip(2); // object type
    const uint32_t samplingIndex = in.Read(4);
    const uint32_t frontElements = in.Read(4);
    const uint32_t sideElements = in.Read(4);
    const uint32_t backElements = in.Read(4);
    const uint32_t lowFrequency = in.Read(2);
    const uint32_t dataElements = in.Read(3);
    const uint32_t couplingElements = in.Read(4);
    bool mixdown = false;
    for (const unsigned width : {4, 4, 3}) { // mono, stereo, matrix
        if (in.Flag()) {
            mixdown = true;
            in.Skip(width);
        }
    }
    const uint32_t front = CountChannels(in, frontElements);
    const uint32_t side = CountChannels(in, sideElements);
    const uint32_t back = CountChannels(in, backElements);
    in.Skip(4 * (lowFrequency + dataElements) + 5 * couplingElements);
    in.Align();
    in.Skip(8 * in.Read(8)); // comment

    programTag_ = programTag_.value_or(tag);
    if (tag != programTag_)
        return true;
    if (!slotsBusy)
        slotsInUse_ = 0;
    announcedChannels_ = front + side + back + lowFrequency == 1 ? 1 : kAacMaxChannels;
    return UseSamplingIndex(samplingIndex) && !mixdown && front <= 3 && side <= 2 && back <= 1 && lowFrequency <= 1;
}

bool Stream::ReadElements(BitReader& in, Block& block)
{
    block.present = {};
    block.pair = false;
    // A block with nothing in it is far more likely the sync word of a stream that was taken for a raw one.
    bool valid = static_cast<Element>(in.Peek(3)) != Element::End;
    while (valid && in.Ok()) {
        switch (const auto element = static_cast<Element>(in.Read(3))) {
        case Element::Single:
        case Element::Pair:
        case Element::LowFrequency: valid = ReadChannelElement(in, element, block); break;
        case Element::Coupling: return false;
        case Element::Data: SkipDataElement(in); break;
        case Element::ProgramConfig: valid = ReadProgramConfig(in, block.present[0] || block.present[1]); break;
        case Element::Fill: SkipFillElement(in); break;
        case Element::End: return true;
        }
    }
    return false;
}

// An element keeps its slot, and with it its overlap, from block to block.
std::optional<uint32_t> Stream::FindSlot(Element element, uint32_t tag)
{
    for (uint32_t slot = 0; slot < slotsInUse_; ++slot) {
        if (slots_[slot].element == element && slots_[slot].tag == tag)
            return slot;
    }
    const uint32_t first = slotsInUse_;
    const uint32_t needed = element == Element::Pair ? 2 : 1;
    if (first + needed > slots_.size())
        return std::nullopt;
    while (slotsInUse_ < first + needed)
        slots_[slotsInUse_++] = {element, tag};
    return first;
}

bool Stream::ReadChannelElement(BitReader& in, Element element, Block& block)
{
    const std::optional<uint32_t> slot = FindSlot(element, in.Read(4));
    if (!slot || block.present[*slot])
        return false;
    block.present[*slot] = true;
    return element == Element::Pair ? ReadPair(in, block) : ReadChannel(in, format_, nullptr, block.channels[*slot]);
}

bool Stream::ReadPair(BitReader& in, Block& block) const
{
    constexpr uint32_t kNoBands = 0;
    constexpr uint32_t kAllBands = 2;
    block.present = {true, true};
    block.pair = true;
    block.midSide = {};

    WindowLayout layout;
    const bool commonWindow = in.Flag();
    if (commonWindow) {
        if (!ReadWindowLayout(in, format_, layout))
            return false;
        if (const uint32_t mask = in.Read(2); mask != kNoBands)
            layout.ForEachBand(
                [&](int group, int band) { block.midSide[group][band] = mask == kAllBands || in.Flag(); });
    }
    return std::ranges::all_of(block.channels, [&](Channel& channel) {
        return ReadChannel(in, format_, commonWindow ? &layout : nullptr, channel);
    });
}

} // namespace korvane::aac
