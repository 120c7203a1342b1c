// The codec table: one row for each codec, with everything that the rest of the system tells of it (the tags of
// packets, the names that stream descriptions give it, how the recorders keep it, and which of the engine's decoder
// rows plays it). A module that needs such a fact asks the table rather than naming codecs of its own; what stays
// behind in a module is what only that module does with a codec's bytes.
//
// The table is constant; any thread may read it.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/packet/codec_id.h"
#include "foundation/probe/frame_probe.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace korvane {

enum class CodecKind : uint8_t { Video, Audio };

// The rows of the engine's decoder tables, in their order.
enum class VideoRow { H263, Jpeg, Mpeg4, H264 };
enum class AudioRow { G7221, G729, Aac, Amr, G711 };
inline constexpr size_t kVideoRows = 4;
inline constexpr size_t kAudioRows = 5;

// How the media store keeps a codec: not at all, in records that name it by a small code, or in records of video
// that has no code.
enum class StoreKeeping : uint8_t { Refused, WithCode, WithoutCode };

struct CodecRow {
    CodecId id = CodecId::None;
    CodecKind kind = CodecKind::Video;
    // A stream that a server sends in place of one it has not got; it passes through, and nothing shows or keeps it.
    bool dummy = false;

    // Packets: the tag written and read, another that is read (0 for none), and the rate in Hz of one channel that a
    // packet of this codec has unless it tells its own (0: it always tells).
    uint32_t packetTag = 0;
    uint32_t packetOtherTag = 0;
    uint32_t soundRate = 0;

    // RTP and SDP: the encoding names (RFC 4856, RFC 3551) in any case, the static payload type (-1 for none), whether
    // the frame parsers make frames of it, and whether a payload is just the codec's frames back to back.
    std::array<std::string_view, 3> rtpNames{};
    int16_t rtpStaticType = -1;
    bool rtpFramed = false;
    bool rtpPlain = false;
    // The clock (with one channel) that a plain payload is played at; a description that names another is refused.
    uint32_t rtpClock = 0;

    // The media store: how, and the code that its records give (when kept WithCode).
    StoreKeeping store = StoreKeeping::Refused;
    uint8_t storeCode = 0;
    // The MP4 recorder: its codec tag, big-endian like the packet tags; 0 when it does not record the codec.
    uint32_t mp4Tag = 0;

    // The engine: the decoder row that plays it, and how the size of a key frame's picture is read.
    std::optional<VideoRow> videoRow;
    std::optional<AudioRow> audioRow;
    std::optional<FrameProbeType> sizeProbe;

    constexpr bool ReadsPacketTag(uint32_t tag) const
    {
        return tag != 0 && (tag == packetTag || tag == packetOtherTag);
    }
};

// clang-format off
inline constexpr CodecRow kCodecTable[] = {
    {.id = CodecId::Jpeg, .kind = CodecKind::Video, .packetTag = FourCC("jpeg"),
     .rtpNames = {"JPEG"}, .rtpStaticType = 26, .rtpFramed = true,
     .store = StoreKeeping::WithCode, .storeCode = 2, .mp4Tag = FourCC("JPEG"),
     .videoRow = VideoRow::Jpeg, .sizeProbe = FrameProbeType::Jpeg},
    {.id = CodecId::H263, .kind = CodecKind::Video, .packetTag = FourCC("h263"),
     .rtpNames = {"H263", "H263-1998", "H263-2000"}, .rtpStaticType = 34,
     .store = StoreKeeping::WithCode, .storeCode = 0,
     .videoRow = VideoRow::H263, .sizeProbe = FrameProbeType::H263Custom},
    {.id = CodecId::Mpeg4, .kind = CodecKind::Video, .packetTag = FourCC("mp4v"),
     .rtpNames = {"MP4V-ES"}, .rtpFramed = true,
     .store = StoreKeeping::WithCode, .storeCode = 1, .mp4Tag = FourCC("MP4V"),
     .videoRow = VideoRow::Mpeg4, .sizeProbe = FrameProbeType::Mpeg4},
    {.id = CodecId::H264, .kind = CodecKind::Video, .packetTag = FourCC("h264"),
     .rtpNames = {"H264"}, .rtpFramed = true,
     .store = StoreKeeping::WithoutCode, .mp4Tag = FourCC("H264"),
     .videoRow = VideoRow::H264, .sizeProbe = FrameProbeType::H264},
    {.id = CodecId::DummyVideo, .kind = CodecKind::Video, .dummy = true, .packetTag = FourCC("DMYV")},
    {.id = CodecId::G7221, .kind = CodecKind::Audio, .packetTag = FourCC("7221"), .soundRate = 16000,
     .store = StoreKeeping::WithCode, .storeCode = 0,
     .audioRow = AudioRow::G7221},
    {.id = CodecId::G729A, .kind = CodecKind::Audio, .packetTag = FourCC("729A"), .soundRate = 8000,
     .rtpNames = {"G729"}, .rtpStaticType = 18,
     .store = StoreKeeping::WithCode, .storeCode = 1,
     .audioRow = AudioRow::G729},
    {.id = CodecId::Aac, .kind = CodecKind::Audio, .packetTag = FourCC("aac "),
     .rtpNames = {"mpeg4-generic"}, .rtpFramed = true,
     .store = StoreKeeping::WithCode, .storeCode = 2, .mp4Tag = FourCC("AAC4"),
     .audioRow = AudioRow::Aac},
    {.id = CodecId::Gamr, .kind = CodecKind::Audio, .packetTag = FourCC("GAMR"), .soundRate = 8000,
     .rtpFramed = true,
     .store = StoreKeeping::WithCode, .storeCode = 3,
     .audioRow = AudioRow::Amr},
    {.id = CodecId::Samr, .kind = CodecKind::Audio, .packetTag = FourCC("SAMR"), .soundRate = 8000,
     .rtpNames = {"AMR"}, .rtpFramed = true,
     .store = StoreKeeping::WithCode, .storeCode = 4, .mp4Tag = FourCC("GAMR"),
     .audioRow = AudioRow::Amr},
    {.id = CodecId::G711U, .kind = CodecKind::Audio, .packetTag = FourCC("G711"), .packetOtherTag = FourCC("PCMU"),
     .soundRate = 8000,
     .rtpNames = {"PCMU"}, .rtpStaticType = 0, .rtpFramed = true, .rtpPlain = true, .rtpClock = 8000,
     .mp4Tag = FourCC("G711"),
     .audioRow = AudioRow::G711},
    {.id = CodecId::G711A, .kind = CodecKind::Audio, .packetTag = FourCC("PCMA"), .soundRate = 8000,
     .rtpNames = {"PCMA"}, .rtpStaticType = 8, .rtpFramed = true, .rtpPlain = true, .rtpClock = 8000,
     .mp4Tag = FourCC("G711"),
     .audioRow = AudioRow::G711},
    {.id = CodecId::DummyAudio, .kind = CodecKind::Audio, .dummy = true, .packetTag = FourCC("DMYA"),
     .soundRate = 8000},
};
// clang-format on

// Every row keeps the rule of the identifiers: audio has its bits in the high byte.
static_assert(std::ranges::all_of(kCodecTable, [](const CodecRow& row) {
    return row.id != CodecId::None && IsAudioCodec(row.id) == (row.kind == CodecKind::Audio);
}));

// The row of a codec; null for one that the table does not hold.
constexpr const CodecRow* FindCodec(CodecId codec)
{
    for (const CodecRow& row : kCodecTable) {
        if (row.id == codec)
            return &row;
    }
    return nullptr;
}

// The first row that `take` accepts; null when none does.
template <typename Take>
constexpr const CodecRow* FindCodecWhere(Take take)
{
    for (const CodecRow& row : kCodecTable) {
        if (take(row))
            return &row;
    }
    return nullptr;
}

// The set of the codecs whose rows `take` accepts.
template <typename Take>
constexpr CodecSet CodecsWhere(Take take)
{
    CodecSet codecs;
    for (const CodecRow& row : kCodecTable) {
        if (take(row))
            codecs |= row.id;
    }
    return codecs;
}

// Of a real codec, what it is; nothing for none, a dummy or an identifier that the table does not hold.
constexpr std::optional<CodecKind> CodecKindOf(CodecId codec)
{
    const CodecRow* row = FindCodec(codec);
    return row && !row->dummy ? std::optional{row->kind} : std::nullopt;
}

// How a key frame tells its picture's size; a codec that has no way of its own is read as JPEG.
constexpr FrameProbeType SizeProbeOf(CodecId codec)
{
    const CodecRow* row = FindCodec(codec);
    return row && row->sizeProbe ? *row->sizeProbe : FrameProbeType::Jpeg;
}

} // namespace korvane
