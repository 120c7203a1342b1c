#include "foundation/probe/h264_size.h"

#include <array>

#include "foundation/bits/bit_reader.h"

namespace korvane {
namespace {

enum NalType : uint8_t {
    kIdrSlice = 5,
    kSupplementalInfo = 6,
    kSequenceParameterSet = 7,
    kPictureParameterSet = 8,
    kAccessUnitDelimiter = 9,
    kEndOfSequence = 10,
    kEndOfStream = 11,
    kFiller = 12,
    kSequenceParameterSetExtension = 13,
};
enum Profile : uint8_t { kBaseline = 66, kMain = 77, kExtended = 88, kHigh = 100 };

constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint32_t kStartCodePrefix = 1;
constexpr uint32_t kEmulationPrevention = 3;
constexpr uint32_t kThreeBytes = 0xFFFFFF;
// More than a parameter set can need up to its cropping fields, with all scaling lists and 255 order offsets.
constexpr size_t kLongestParameterSet = 4096;

bool NalHeaderValid(uint8_t header)
{
    if (header & 0x80)
        return false;
    const bool referenced = (header & 0x60) != 0;
    switch (header & kNalTypeMask) {
    case kSupplementalInfo:
    case kAccessUnitDelimiter:
    case kEndOfSequence:
    case kEndOfStream:
    case kFiller: return !referenced;
    case kIdrSlice:
    case kSequenceParameterSet:
    case kPictureParameterSet:
    case kSequenceParameterSetExtension: return referenced;
    default: return true;
    }
}

// Copies the unit at the start of `bytes` without its emulation-prevention bytes.
std::span<const uint8_t> Unescape(std::span<const uint8_t> bytes, std::span<uint8_t> out)
{
    size_t length = 0;
    uint32_t recent = kThreeBytes;
    for (const uint8_t byte : bytes) {
        recent = (recent << 8 | byte) & kThreeBytes;
        if (recent == kStartCodePrefix)
            return out.first(length - 2);
        if (length == out.size())
            break;
        if (recent != kEmulationPrevention)
            out[length++] = byte;
    }
    return out.first(length);
}

class ParameterSet {
public:
    explicit ParameterSet(std::span<const uint8_t> payload) : in_(payload) {}

    std::optional<PictureSize> Size()
    {
        const uint32_t profile = in_.Read(8);
        if (profile != kBaseline && profile != kMain && profile != kExtended && profile != kHigh)
            return std::nullopt;
        in_.Skip(16); // constraint flags, level
        Unsigned();   // seq_parameter_set_id
        const uint64_t chromaFormat = profile == kHigh ? ReadHighProfileFields() : 1;
        if (chromaFormat >= std::size(kSubWidth))
            return std::nullopt;
        Unsigned(); // log2_max_frame_num_minus4
        SkipPictureOrder();
        Unsigned();  // num_ref_frames
        in_.Skip(1); // gaps allowed

        int64_t width = 16 * (Count() + 1);
        const int64_t mapUnits = Count() + 1;
        const int64_t fields = in_.Flag() ? 1 : 2;
        int64_t height = 16 * mapUnits * fields;
        in_.Skip(fields == 2 ? 2 : 1); // adaptive frame and field, direct 8x8 inference
        if (in_.Flag()) {
            width -= kSubWidth[chromaFormat] * (Count() + Count());
            height -= kSubHeight[chromaFormat] * fields * (Count() + Count());
        }
        if (!Ok() || std::min(width, height) <= 0 || std::max(width, height) > INT32_MAX)
            return std::nullopt;
        return PictureSize{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    }

private:
    static constexpr int kSubWidth[] = {1, 2, 2, 1};
    static constexpr int kSubHeight[] = {1, 2, 1, 1};

    bool Ok() const { return valid_ && in_.Ok(); }

    uint64_t Unsigned()
    {
        unsigned zeros = 0;
        while (!in_.Flag()) {
            if (++zeros > 32) {
                valid_ = false;
                return 0;
            }
        }
        return (uint64_t{1} << zeros) - 1 + in_.Read(zeros);
    }

    int64_t Count() { return static_cast<int64_t>(Unsigned()); }

    int64_t Signed()
    {
        const int64_t code = Count();
        return code % 2 ? (code + 1) / 2 : -code / 2;
    }

    // Answers chroma_format_idc.
    uint64_t ReadHighProfileFields()
    {
        constexpr uint64_t kChroma444 = 3;
        constexpr int kSmallLists = 6;
        const uint64_t chromaFormat = Unsigned();
        // With 4:4:4 the syntax gains a flag and four lists. A stream of separate planes crops as monochrome does,
        // which uses the same units as 4:4:4.
        const int lists = chromaFormat == kChroma444 ? 12 : 8;
        if (chromaFormat == kChroma444)
            in_.Skip(1); // separate_colour_plane_flag
        Unsigned();      // luma bit depth
        Unsigned();      // chroma bit depth
        in_.Skip(1);     // transform bypass
        if (in_.Flag()) {
            for (int list = 0; list < lists; ++list) {
                if (in_.Flag())
                    SkipScalingList(list < kSmallLists ? 16 : 64);
            }
        }
        return chromaFormat;
    }

    void SkipScalingList(int length)
    {
        int64_t scale = 8;
        for (int i = 0; i < length && scale != 0; ++i)
            scale = (scale + Signed()) & 0xFF;
    }

    void SkipPictureOrder()
    {
        const uint64_t type = Unsigned();
        if (type == 0) {
            Unsigned();
        } else if (type == 1) {
            in_.Skip(1);
            Signed();
            Signed();
            for (uint64_t offsets = Unsigned(); offsets > 0 && Ok(); --offsets)
                Signed();
        }
    }

    BitReader in_;
    bool valid_ = true;
};

} // namespace

std::optional<PictureSize> ProbeH264Size(std::span<const uint8_t> frame)
{
    std::optional<PictureSize> size;
    std::array<uint8_t, kLongestParameterSet> payload;
    uint32_t recent = 0xFFFFFFFF;
    for (size_t i = 0; i < frame.size(); ++i) {
        recent = recent << 8 | frame[i];
        if (recent >> 8 != kStartCodePrefix)
            continue;
        if (!NalHeaderValid(frame[i]))
            return std::nullopt;
        if ((frame[i] & kNalTypeMask) != kSequenceParameterSet)
            continue;
        if (const auto found = ParameterSet{Unescape(frame.subspan(i + 1), payload)}.Size())
            size = found;
    }
    return size;
}

} // namespace korvane
