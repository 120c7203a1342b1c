/*
 * Turns the parameter bytes of a set-up packet into a TrackSetup. ParseTrackSetup finds the
 * codec's row, copies the row's values and hands a ByteReader to the row's function, which takes
 * the fields in the order of the packet. These functions do not check for input that runs out; one
 * test after the call covers them all.
 */
#include "isom/track_setup.h"

namespace korvane::isom {
namespace {

// ISO/IEC 14496-1 object types.
constexpr uint8_t kObjectMpeg4Visual = 0x20;
constexpr uint8_t kObjectAac = 0x40;
constexpr uint8_t kObjectJpeg = 0x6C;
constexpr uint8_t kObjectText = 0xFE;

constexpr size_t kWord = 4;
// Descriptor lengths have 28 bits, and the outermost adds a few bytes of its own.
constexpr size_t kMaxDecoderSpecific = (1 << 28) - 64;

// The vector gets its final size before the writer is made over its bytes, so a caller writes
// exactly `count` of them and must not resize it meanwhile.
ByteWriter KeepBytes(TrackSetup& setup, size_t count)
{
    setup.decoderSpecific.resize(count);
    return ByteWriter{setup.decoderSpecific};
}

void KeepRest(TrackSetup& setup, ByteReader& in)
{
    const ByteView rest = in.Rest();
    setup.decoderSpecific.assign(rest.begin(), rest.end());
}

void ReadSize(TrackSetup& setup, ByteReader& in)
{
    setup.width = in.U32LE();
    setup.height = in.U32LE();
}

void ReadJpeg(TrackSetup& setup, ByteReader& in)
{
    ReadSize(setup, in);
    ByteWriter out = KeepBytes(setup, 7);
    // Three 32-bit fields shrink to 16 bits and the fourth to 8, which makes 3 * 2 + 1 = 7 bytes.
    for (int field = 0; field < 3; ++field)
        out.U16BE(static_cast<uint16_t>(in.U32LE()));
    out.U8(static_cast<uint8_t>(in.U32LE()));
}

void ReadMpeg4(TrackSetup& setup, ByteReader& in)
{
    ReadSize(setup, in);
    in.Skip(kWord);
    KeepRest(setup, in);
}

void ReadH263(TrackSetup& setup, ByteReader& in)
{
    ReadSize(setup, in);
    ByteWriter out = KeepBytes(setup, 7);
    out.Zeros(5);                             // vendor, decoder version
    out.U8(static_cast<uint8_t>(in.U32LE())); // level
    out.U8(static_cast<uint8_t>(in.U32LE())); // profile
}

void ReadH264(TrackSetup& setup, ByteReader& in)
{
    ReadSize(setup, in);
    const ByteView profileAndLevel = in.Bytes(3);
    // The three bytes of profile and level and this one fill a word; the parameter sets begin
    // behind it.
    in.Skip(1);
    // A configuration that cannot be built fails the reader, which is how ParseTrackSetup learns
    // of it.
    if (auto configuration = BuildAvcConfiguration(profileAndLevel, in.Rest()))
        setup.decoderSpecific = std::move(*configuration);
    else
        in.Fail();
}

void ReadAmr(TrackSetup& setup, ByteReader& in)
{
    setup.channels = 1;
    setup.timescale = in.U32LE();
    ByteWriter out = KeepBytes(setup, 9);
    out.Bytes(in.Bytes(5)); // vendor, decoder version
    // The sixth byte is dropped, so ten bytes of input become nine: 5 + 2 + 2.
    in.Skip(1);
    out.U16BE(in.U16LE());  // mode set
    out.Bytes(in.Bytes(2)); // mode change period, frames per sample
}

void ReadG711(TrackSetup& setup, ByteReader& in)
{
    setup.timescale = 8000;
    setup.sampleBits = 8;
    // The row of this codec has no entry type, so it is chosen here; any tag but kIsomTagMuLaw
    // counts as A-law.
    setup.entryType = in.U32LE() == kIsomTagMuLaw ? FourCC("ulaw") : FourCC("alaw");
    setup.channels = in.U32LE();
}

void ReadG722(TrackSetup& setup, ByteReader& in)
{
    setup.timescale = 16000;
    setup.sampleBits = 8;
    KeepBytes(setup, kWord).U32BE(in.U32LE());
    setup.channels = in.U32LE();
}

void ReadG729(TrackSetup& setup, ByteReader& in)
{
    setup.timescale = 8000;
    // Read big-endian, so that the four characters compare directly with FourCC. Anything but 729A
    // gets the box 729b.
    const uint32_t annex = in.U32BE();
    setup.codecBox = annex == FourCC("729A") ? FourCC("729a") : FourCC("729b");
    ByteWriter out = KeepBytes(setup, 2 * kWord);
    out.U32BE(annex);
    out.U32BE(in.U32LE());
    setup.channels = in.U32LE();
}

void ReadAac(TrackSetup& setup, ByteReader& in)
{
    setup.channels = in.U32LE();
    setup.timescale = in.U32LE();
    in.Skip(kWord);
    KeepRest(setup, in);
}

void ReadText(TrackSetup& setup, ByteReader& in)
{
    setup.text.x = in.U32LE();
    setup.text.y = in.U32LE();
    ReadSize(setup, in);
    // Unlike the numbers before them, the colours are read big-endian to keep their byte order: FF
    // 00 00 80 becomes 0xFF000080, with red on top.
    setup.text.background = in.U32BE();
    setup.text.color = in.U32BE();
    setup.text.verticalJustification = in.U8();
    setup.text.horizontalJustification = in.U8();
    setup.text.fontSize = in.U8();
}

void ReadPrivate(TrackSetup& setup, ByteReader& in)
{
    in.Skip(2 * kWord);
    ReadSize(setup, in);
}

struct CodecRow {
    uint32_t codec;
    EIsomTrackKind kind;
    void (*read)(TrackSetup&, ByteReader&);
    uint32_t entryType = 0;
    uint32_t codecBox = 0;
    uint8_t objectType = 0;
};

constexpr CodecRow kCodecs[] = {
    {kIsomJpeg, eIsomVideo, ReadJpeg, FourCC("mp4v"), FourCC("esds"), kObjectJpeg},
    {kIsomMpeg4, eIsomVideo, ReadMpeg4, FourCC("mp4v"), FourCC("esds"), kObjectMpeg4Visual},
    {kIsomH263, eIsomVideo, ReadH263, FourCC("s263"), FourCC("d263")},
    {kIsomH264, eIsomVideo, ReadH264, FourCC("avc1"), FourCC("avcC")},
    {kIsomAmr, eIsomAudio, ReadAmr, FourCC("samr"), FourCC("damr")},
    {kIsomG711, eIsomAudio, ReadG711},
    {kIsomG722, eIsomAudio, ReadG722, FourCC("g722"), FourCC("d722")},
    {kIsomG729, eIsomAudio, ReadG729, FourCC("g729")},
    {kIsomAac, eIsomAudio, ReadAac, FourCC("mp4a"), FourCC("esds"), kObjectAac},
    {kIsomText, eIsomText, ReadText, FourCC("tx3g"), FourCC("esds"), kObjectText},
    {kIsomPrivate, eIsomPrivate, ReadPrivate},
    {kIsomProperty, eIsomProperty, KeepRest, FourCC("prop")},
};

} // namespace

std::optional<TrackSetup> ParseTrackSetup(uint32_t codec, ByteView parameters)
{
    const CodecRow* row = std::ranges::find(kCodecs, codec, &CodecRow::codec);
    if (row == std::end(kCodecs) || parameters.size() > kMaxDecoderSpecific)
        return std::nullopt;

    TrackSetup setup;
    setup.codec = codec;
    setup.kind = row->kind;
    setup.entryType = row->entryType;
    setup.codecBox = row->codecBox;
    setup.objectType = row->objectType;
    ByteReader in{parameters};
    // Runs after the row's values are copied, because ReadG711 and ReadG729 replace entryType and
    // codecBox.
    row->read(setup, in);
    // AMR and AAC take the timescale from the packet, so it can be any number; the other codecs
    // set a constant or keep kPictureTimescale.
    if (!in.Ok() || setup.timescale == 0 || setup.timescale > INT32_MAX)
        return std::nullopt;
    return setup;
}

} // namespace korvane::isom
