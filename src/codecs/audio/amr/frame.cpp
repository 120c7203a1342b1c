/*
 * Reads one frame in any of the three formats and cuts it into the parameter words that its layout
 * prescribes. Speech bits in storage frames arrive shuffled and serial ones spread over words, so
 * both are first gathered into a Payload in parameter order; packed frames and stored SID frames
 * are read straight from the input. AMRDec_ReorderFrame stops at the Payload and writes it out as
 * a packed frame.
 */
#include "codecs/audio/amr/frame.h"

#include "codecs/audio/amr/frame_tables.h"

namespace korvane::amr {
namespace {

using Payload = std::array<uint8_t, kAmrMaxFrameBytes - 1>; // the parameters' bits, in order

// By transmit type: good speech, first SID, SID update, no data, degraded speech, bad speech, bad SID, onset.
constexpr EAMRRxFrameType kTxToRxFrameType[] = {RX_SPEECH_GOOD,     RX_SID_FIRST,  RX_SID_UPDATE, RX_NO_DATA,
                                                RX_SPEECH_DEGRADED, RX_SPEECH_BAD, RX_SID_BAD,    RX_ONSET};

constexpr uint32_t kSidBits = 35;

constexpr uint32_t PayloadBytes(EAMRMode layout)
{
    // Rounds up to whole bytes: 35 bits take 42 / 8 = 5.
    return static_cast<uint32_t>(((layout == MRDTX ? kSidBits : kStorageOrder[layout].size()) + 7) / 8);
}

EAMRMode LayoutOf(const Frame& frame)
{
    // A frame without data gets the MRDTX layout too, since its mode says nothing about its bits.
    return HasSpeechLayout(frame.type) ? frame.mode : MRDTX;
}

void SetBit(Payload& payload, uint32_t position, uint32_t bit)
{
    // The first bit is the highest of its byte: position 10 sets 0x20 in byte 1. Bits are only
    // ever added, so the payload must start as zeros.
    payload[position / 8] |= static_cast<uint8_t>(bit << (7 - position % 8));
}

void ReadParameters(BitReader& in, Frame& frame)
{
    std::ranges::transform(kParameterWidths[LayoutOf(frame)], frame.parameters.begin(),
                           [&](uint8_t width) { return static_cast<int16_t>(in.Read(width)); });
}

void ReadParameters(const Payload& payload, Frame& frame)
{
    BitReader in(payload);
    ReadParameters(in, frame);
}

Payload ReadStoragePayload(BitReader& in, EAMRMode mode)
{
    Payload payload{};
    // The table names, for each bit as it arrives, the position where it belongs.
    for (const uint8_t position : kStorageOrder[mode])
        SetBit(payload, position, in.Read(1));
    in.Align();
    return payload;
}

std::optional<Frame> Identify(uint32_t typeCode, uint32_t modeCode, bool rxFrameTypes, EAMRMode previousMode)
{
    if (typeCode > RX_NO_DATA)
        return std::nullopt;
    const auto type = rxFrameTypes ? static_cast<EAMRRxFrameType>(typeCode) : kTxToRxFrameType[typeCode];
    // A valid mode is kept for SID frames as well. Without one, speech is refused, because its
    // layout is unknown, and the remaining types fall back on previousMode.
    if (modeCode <= MR122 && type != RX_NO_DATA)
        return Frame{type, static_cast<EAMRMode>(modeCode)};
    return HasSpeechLayout(type) ? std::nullopt : std::optional(Frame{type, previousMode});
}

std::optional<Frame> ReadSerialFrame(BitReader& in, bool rxFrameTypes, EAMRMode previousMode)
{
    constexpr uint32_t kBitWords = 244;
    constexpr uint32_t kSpareWords = 4;
    const auto readWord = [&] { return in.Read(16) >> 8; }; // only its low byte, which comes first
    const uint32_t typeCode = readWord();
    Payload payload{};
    for (uint32_t position = 0; position < kBitWords; ++position)
        SetBit(payload, position, readWord() & 1);
    // The mode stands behind the 244 bit words, so the bits must be gathered before their layout
    // is known. All 250 words are consumed even if the frame is refused, which leaves the reader
    // at the next one.
    std::optional<Frame> frame = Identify(typeCode, readWord(), rxFrameTypes, previousMode);
    in.Skip(16 * kSpareWords);
    if (frame)
        ReadParameters(payload, *frame);
    return frame;
}

std::optional<Frame> ReadPackedFrame(BitReader& in, bool rxFrameTypes, EAMRMode previousMode)
{
    const uint32_t header = in.Read(8);
    // A header of 0x07 is good speech in MR122.
    std::optional<Frame> frame = Identify(header >> 4, header & 0xF, rxFrameTypes, previousMode);
    if (frame)
        ReadParameters(in, *frame);
    in.Align();
    return frame;
}

struct StorageHeader {
    uint32_t frameType;
    bool good;
    uint32_t padding;

    // Members are initialised in the order of their declaration, and each reads from the stream,
    // so reordering the fields would give them the wrong bits. 0x3C yields type 7, good, padding
    // 0.
    explicit StorageHeader(BitReader& in) : frameType(in.Read(5) & 0xF), good(in.Flag()), padding(in.Read(2)) {}
};

Frame ReadStorageFrame(BitReader& in, EAMRMode previousMode)
{
    const StorageHeader header(in);
    // Stays like this for the remaining frame types, of which only the header is read.
    Frame frame{RX_NO_DATA, previousMode};
    if (header.frameType <= MR122) {
        frame = {header.good ? RX_SPEECH_GOOD : RX_SPEECH_BAD, static_cast<EAMRMode>(header.frameType)};
        ReadParameters(ReadStoragePayload(in, frame.mode), frame);
    } else if (header.frameType == MRDTX) {
        // The type is still RX_NO_DATA here, which selects the MRDTX layout. The flag that tells
        // the SID types apart comes only after the parameters.
        ReadParameters(in, frame);
        const bool update = in.Flag();
        frame.type = !header.good ? RX_SID_BAD : update ? RX_SID_UPDATE : RX_SID_FIRST;
        uint32_t mode = 0;
        for (int bit = 0; bit < 3; ++bit) // the lowest comes first
            mode |= in.Read(1) << bit;
        frame.mode = static_cast<EAMRMode>(mode);
        in.Align();
    }
    return frame;
}

} // namespace

std::optional<Frame> ReadFrame(BitReader& in, AmrInputFormat format, bool rxFrameTypes, EAMRMode previousMode)
{
    if (format == AmrInputFormat::Storage)
        return ReadStorageFrame(in, previousMode);
    return (format == AmrInputFormat::Serial ? ReadSerialFrame : ReadPackedFrame)(in, rxFrameTypes, previousMode);
}

bool IsHomingFrame(const Frame& frame, bool firstSubframeOnly)
{
    // The LSF indices plus the words of one subframe: 3 + 4 = 7 in the low modes, 5 + 13 = 18 in
    // MR122.
    constexpr size_t kUpToFirstSubframe[] = {7, 7, 7, 7, 7, 8, 12, 18};
    const std::span<const int16_t> homing = kHomingFrames[frame.mode];
    const size_t count = firstSubframeOnly ? kUpToFirstSubframe[frame.mode] : homing.size();
    return HasSpeechLayout(frame.type) && std::equal(homing.begin(), homing.begin() + count, frame.parameters.begin());
}

} // namespace korvane::amr

namespace korvane {

Result AMRDec_ReorderFrame(const uint8_t* frame, uint32_t length, uint32_t* size, uint8_t* packed)
{
    using namespace amr;
    if (!frame || !size || !packed)
        return kFailed;
    BitReader in({frame, length});
    const StorageHeader header(in);
    if (header.frameType > MR122 || !header.good || header.padding != 0)
        return kFailed;
    const auto mode = static_cast<EAMRMode>(header.frameType);
    const Payload payload = ReadStoragePayload(in, mode);
    // Checked before anything is written, so a frame that is too short leaves both outputs
    // untouched.
    if (!in.Ok())
        return kFailed;
    packed[0] = mode; // the type nibble of good speech is 0
    // The caller's buffer must hold one byte more than the payload: 32 bytes for MR122, whose 244
    // bits fill 31.
    std::copy_n(payload.begin(), PayloadBytes(mode), packed + 1);
    *size = 1 + PayloadBytes(mode);
    return kOk;
}

} // namespace korvane
