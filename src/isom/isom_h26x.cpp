/*
 * Builds the AVC decoder configuration record from an H.264 set-up packet's parameter sets,
 * sorting them by NAL type as views into the input before any byte is written.
 */
#include "isom/track_setup.h"

namespace korvane::isom {
namespace {

constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kSequenceParameterSet = 7;
constexpr uint8_t kPictureParameterSet = 8;

constexpr uint8_t kConfigurationVersion = 1;
constexpr uint8_t kFourByteLengths = 0xFF;
// The count shares its byte with three set bits, so five are left for it and 31 is the most: two
// sets give 0xE2.
constexpr uint8_t kSequenceCountPadding = 0xE0;
constexpr size_t kMaxSequenceSets = 31;
constexpr size_t kMaxPictureSets = 255;
constexpr size_t kFixedBytes = 7;

void WriteSets(ByteWriter& out, const std::vector<ByteView>& sets, uint8_t countPadding)
{
    out.U8(static_cast<uint8_t>(countPadding | sets.size()));
    for (const ByteView set : sets) {
        out.U16BE(static_cast<uint16_t>(set.size()));
        out.Bytes(set);
    }
}

} // namespace

std::optional<std::vector<uint8_t>> BuildAvcConfiguration(ByteView profileAndLevel, ByteView records)
{
    std::vector<ByteView> sequenceSets;
    std::vector<ByteView> pictureSets;
    for (ByteReader in{records}; !in.AtEnd();) {
        const ByteView set = in.Bytes(in.U16BE());
        // An empty set counts as type 0, which neither branch takes, so it refuses the whole list.
        const uint8_t type = set.empty() ? 0 : set[0] & kNalTypeMask;
        if (type == kSequenceParameterSet && sequenceSets.size() < kMaxSequenceSets)
            sequenceSets.push_back(set);
        else if (type == kPictureParameterSet && pictureSets.size() < kMaxPictureSets)
            pictureSets.push_back(set);
        else
            return std::nullopt;
    }

    // Sets keep their two length bytes, so they take as much room as in the input. The other seven
    // are the version, three profile bytes, the length size and two counts.
    std::vector<uint8_t> configuration(kFixedBytes + records.size());
    ByteWriter out{configuration};
    out.U8(kConfigurationVersion);
    out.Bytes(profileAndLevel);
    out.U8(kFourByteLengths);
    WriteSets(out, sequenceSets, kSequenceCountPadding);
    WriteSets(out, pictureSets, 0);
    return configuration;
}

} // namespace korvane::isom
