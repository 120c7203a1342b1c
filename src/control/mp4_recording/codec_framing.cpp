#include "control/mp4_recording/codec_framing.h"

#include "codecs/audio/aac/band_tables.h"
#include "foundation/bits/bit_reader.h"
#include "foundation/probe/mp4v_syntax.h"

#include <cstring>
#include <utility>

namespace korvane {
namespace {

constexpr size_t kStartCodeLength = 3;
constexpr uint32_t kStartCodePrefix = 0x100;

constexpr uint8_t kNalTypeMask = 0x1F;
// NAL unit types.
constexpr uint8_t kFirstSlice = 1;
constexpr uint8_t kIdrSlice = 5;
constexpr uint8_t kSequenceParameterSet = 7;
constexpr uint8_t kPictureParameterSet = 8;

// Where the next 00 00 01 begins, or the size.
size_t FindStartCode(ByteView bytes, size_t from)
{
    for (size_t at = from + 2; at < bytes.size(); ++at) {
        const void* one = std::memchr(&bytes[at], 1, bytes.size() - at);
        if (!one)
            break;
        at = static_cast<const uint8_t*>(one) - bytes.data();
        if (bytes[at - 1] == 0 && bytes[at - 2] == 0)
            return at - 2;
    }
    return bytes.size();
}

// Calls `visit` with what follows each start code, up to the next, until it returns false.
template <typename Visit>
void ForEachUnit(ByteView bytes, Visit visit)
{
    for (size_t at = FindStartCode(bytes, 0); at < bytes.size();) {
        const size_t begin = at + kStartCodeLength;
        at = FindStartCode(bytes, begin);
        if (at > begin && !visit(bytes.subspan(begin, at - begin)))
            return;
    }
}

void AppendBehindLength(std::vector<uint8_t>& out, size_t lengthBytes, ByteView unit)
{
    std::array<uint8_t, 4> length;
    ByteWriter{length}.U32BE(static_cast<uint32_t>(unit.size()));
    out.insert(out.end(), length.end() - lengthBytes, length.end());
    out.insert(out.end(), unit.begin(), unit.end());
}

// The seventh channel configuration is 7.1.
constexpr uint32_t kEightChannels = 7;

} // namespace

std::optional<Mpeg4Headers> FindMpeg4Headers(ByteView frame)
{
    std::optional<Mpeg4Headers> headers;
    bool layerSeen = false;
    ForEachUnit(frame, [&](ByteView unit) {
        const uint32_t code = kStartCodePrefix | unit[0];
        layerSeen |= mp4v::IsLayerStartCode(code);
        if (code == mp4v::kPlaneStartCode || code == mp4v::kGroupStartCode)
            headers = {frame.first(unit.data() - frame.data() - kStartCodeLength), layerSeen};
        return !headers;
    });
    return headers;
}

void DecoderPartOfMpeg4Headers(ByteView headers, std::vector<uint8_t>& layer)
{
    constexpr uint8_t kStartCode[] = {0, 0, 1};
    layer.clear();
    ForEachUnit(headers, [&](ByteView unit) {
        if ((kStartCodePrefix | unit[0]) != mp4v::kUserDataStartCode) {
            layer.insert(layer.end(), std::begin(kStartCode), std::end(kStartCode));
            layer.insert(layer.end(), unit.begin(), unit.end());
        }
        return true;
    });
}

std::optional<std::vector<uint8_t>> H264ParameterSets::TrackParameters() const
{
    ByteReader in{sequence};
    in.Skip(2 + 1); // length, NAL header
    const ByteView profileAndLevel = in.Bytes(3);
    if (!in.Ok() || picture.empty())
        return std::nullopt;
    std::vector<uint8_t> parameters(4 + sequence.size() + picture.size());
    ByteWriter out{parameters};
    out.Bytes(profileAndLevel);
    out.U8(0);
    out.Bytes(sequence);
    out.Bytes(picture);
    return parameters;
}

bool ConvertH264Frame(ByteView frame, std::vector<uint8_t>& sample, H264ParameterSets& sets)
{
    bool hasPicture = false, hasSequenceSet = false, hasPictureSet = false;
    const auto note = [](std::vector<uint8_t>& records, bool& seen, ByteView unit) {
        if (unit.size() > UINT16_MAX)
            return;
        if (!std::exchange(seen, true))
            records.clear();
        AppendBehindLength(records, 2, unit);
    };
    sample.clear();
    ForEachUnit(frame, [&](ByteView unit) {
        // Zeros before a start code belong to neither unit.
        while (!unit.empty() && unit.back() == 0)
            unit = unit.first(unit.size() - 1);
        if (unit.empty())
            return true;
        const uint8_t type = unit[0] & kNalTypeMask;
        hasPicture |= type >= kFirstSlice && type <= kIdrSlice;
        if (type == kSequenceParameterSet)
            note(sets.sequence, hasSequenceSet, unit);
        else if (type == kPictureParameterSet)
            note(sets.picture, hasPictureSet, unit);
        AppendBehindLength(sample, 4, unit);
        return true;
    });
    return hasPicture;
}

AacFrame TakeAacFrame(ByteReader& in)
{
    constexpr uint32_t kSyncWord = 0xFFF;
    constexpr size_t kHeaderBytes = 7, kCheckBytes = 2;
    BitReader header{in.Rest()};
    if (header.Read(12) != kSyncWord)
        return {in.Bytes(in.Remaining())};

    header.Skip(3); // MPEG version, layer
    const size_t headerLength = kHeaderBytes + (header.Flag() ? 0 : kCheckBytes);
    header.Skip(2); // profile
    const uint32_t rateIndex = header.Read(4);
    header.Skip(1); // private
    const uint32_t channels = header.Read(3);
    header.Skip(4); // originality and copyright
    const size_t length = header.Read(13);
    if (length <= headerLength || rateIndex >= std::size(aac::kSamplingRates))
        in.Fail();
    in.Skip(headerLength);
    const ByteView block = in.Bytes(length - headerLength);
    if (!in.Ok())
        return {};
    return {block, aac::kSamplingRates[rateIndex].hertz, channels == kEightChannels ? 8 : channels};
}

uint32_t AacChannelsOf(ByteView block)
{
    constexpr uint32_t kSingleChannel = 0, kChannelPair = 1, kFill = 6, kLongFill = 15;
    BitReader in{block};
    uint32_t element = in.Read(3);
    while (element == kFill) {
        const uint32_t count = in.Read(4);
        in.Skip(8 * (count == kLongFill ? count + in.Read(8) - 1 : count));
        element = in.Read(3);
    }
    return !in.Ok() ? 0 : element == kSingleChannel ? 1 : element == kChannelPair ? 2 : 0;
}

std::array<uint8_t, 2> AacConfiguration(uint32_t sampleRate, uint32_t channels)
{
    constexpr uint32_t kLowComplexity = 2;
    const auto distance = [&](const aac::SamplingRate& rate) {
        return std::max(rate.hertz, sampleRate) - std::min(rate.hertz, sampleRate);
    };
    const auto rateIndex = std::ranges::min_element(aac::kSamplingRates, {}, distance) - aac::kSamplingRates;
    std::array<uint8_t, 2> configuration;
    ByteWriter{configuration}.U16BE(
        static_cast<uint16_t>(kLowComplexity << 11 | rateIndex << 7 | std::min(channels, kEightChannels) << 3));
    return configuration;
}

} // namespace korvane
