/*
 * Decodes baseline JPEG pictures for the shared video decoder and exports that through the JPEGDec
 * functions. ReadImage looks for a start marker, then hands each segment to ReadSegment until
 * every component of the frame header has had its scan. Table segments fill members that ReadScan
 * later points to, and FrameState records what the current picture has sent, so a scan ahead of
 * its header or tables is refused. Planes and tables stay from picture to picture, whereas
 * FrameState starts afresh.
 */
#include "codecs/video/jpeg_decoder.h"

#include <numeric>

#include "codecs/video/common/decoder.h"
#include "codecs/video/common/post_filter.h"
#include "codecs/video/jpeg/scan.h"
#include "foundation/probe/jpeg_markers.h"

namespace korvane {
namespace {

using namespace jpeg;
using namespace video;

constexpr uint32_t kMajorVersion = 8;
constexpr uint8_t kSamplePrecision = 8;
constexpr size_t kLengthBytes = 2;

struct Component {
    uint8_t id = 0;
    int horizontal = 0;
    int vertical = 0;
    uint8_t quantisationTable = 0;
};

using Components = std::array<Component, kMostComponents>;

// Goes by the ratio of the factors, not their size: 2x2, 1x1, 1x1 is 4:2:0, while 1x1 three times
// and 2x2 three times are both 4:4:4. Other ratios, such as 1x2 with 1x1, are refused. The limit
// on luma also holds chroma to 2, and so an MCU to the 12 blocks that ScanDecoder has room for.
std::optional<ChromaSampling> ChromaFormatOf(const Components& components)
{
    const auto& [y, u, v] = components;
    if (std::max(y.horizontal, y.vertical) > kLargestSamplingFactor || u.horizontal != v.horizontal ||
        u.vertical != v.vertical)
        return std::nullopt;
    if (y.horizontal == 2 * u.horizontal && y.vertical == 2 * u.vertical)
        return ChromaSampling::Yuv420;
    if (y.horizontal == 2 * u.horizontal && y.vertical == u.vertical)
        return ChromaSampling::Yuv422;
    if (y.horizontal == u.horizontal && y.vertical == u.vertical)
        return ChromaSampling::Yuv444;
    return std::nullopt;
}

// The length field counts its own two bytes, so a value of 16 announces 14 bytes of payload.
ByteView ReadPayload(ByteReader& in)
{
    const size_t length = in.U16BE();
    if (length < kLengthBytes)
        in.Fail();
    return in.Bytes(length - kLengthBytes);
}

class JpegDecoder final : public VideoDecoder {
public:
    struct Buffers {
        // Every plane is given the full luma size, since the chroma of a 4:4:4 picture is as large
        // as its luma.
        Buffers(Carver& carver, int width, int height)
        {
            for (Plane& plane : picture)
                plane = {carver.Take<uint8_t>(static_cast<size_t>(width * height)), width};
        }
        Picture picture;
    };

    // scan_ keeps a reference to the kernels, so it is handed those of the settings_ member and
    // not of the parameter.
    JpegDecoder(const DecoderSettings& settings, const Buffers& buffers)
        : VideoDecoder(settings), picture_(buffers.picture), scan_(settings_.kernels)
    {}

    void Describe(TJPEGDecFrameInfo& info) const
    {
        info.chromaFormat = chroma_;
        info.stackedFields = StackedFields();
        info.interlaced = capture_.interlaced;
    }

private:
    // What a frame has defined so far. There are no default tables.
    struct FrameState {
        bool huffmanTables = false;
        bool quantisationTables = false;
        uint32_t restartInterval = 0;
        size_t components = 0; // 0 before the frame header
        size_t componentsDecoded = 0;
    };

    // Moves `bits` on even when the picture fails, so that what was read is not read again.
    bool Decode(BitReader& bits) override
    {
        const ByteView bytes = bits.Bytes();
        ByteReader in{bytes};
        in.Skip(bits.BitPosition() / 8);
        const bool decoded = ReadImage(in);
        bits = BitReader{bytes, static_cast<uint32_t>(in.Position() * 8)};
        return decoded;
    }

    bool ReadImage(ByteReader& in)
    {
        std::optional<uint8_t> marker;
        do
            marker = NextMarker(in);
        while (marker && marker != kSoi);

        // The tables themselves survive, but each picture must bring a segment of both kinds
        // before its scan, and the restart interval falls back to none.
        frame_ = {};
        // Without the test for 0 components the loop would not start, as 0 of 0 are decoded.
        while (frame_.components == 0 || frame_.componentsDecoded < frame_.components) {
            marker = NextMarker(in);
            if (!marker || !ReadSegment(*marker, in) || !in.Ok())
                return false;
        }
        // A grey picture has no chroma scans, so these planes would still show the colours of an
        // earlier picture.
        if (frame_.components == 1) {
            picture_[1].Fill(kNeutralChroma);
            picture_[2].Fill(kNeutralChroma);
        }

        // Padding may lie in front of the end marker, but another picture may not.
        do
            marker = NextMarker(in);
        while (marker && marker != kEoi && marker != kSoi);
        return marker == kEoi;
    }

    bool ReadSegment(uint8_t marker, ByteReader& in)
    {
        switch (marker) {
        case kSof0: return frame_.components == 0 && ReadFrameHeader(in);
        case kDht: return ReadHuffmanTables(in);
        case kDqt: return ReadQuantisationTables(in);
        case kSos: return ReadScan(in);
        case kSoi:
        case kEoi: return false;
        case kDri:
            in.Skip(kLengthBytes);
            frame_.restartInterval = in.U16BE();
            return true;
        }
        if (marker != kSof0 && IsFrameHeader(marker))
            return false; // not a baseline frame
        // Application data is kept and other segments are passed by their length field. Restart
        // markers have no such field, so nothing is read behind them.
        if (marker >= kApp0 && marker <= kApp15)
            TakeApplicationData(ReadPayload(in));
        else if (marker < kRst0 || marker > kRst7)
            ReadPayload(in);
        return true;
    }

    void TakeApplicationData(ByteView payload)
    {
        // The mode text is sought at the start of all user data gathered so far, not of this
        // payload.
        settings_.userData.Append(payload);
        const std::string_view text = AsText(settings_.userData.Bytes()).substr(0, kCaptureModeTextLength);
        capture_ = CaptureFlags::Of(text == "Field Mode" ? VideoCaptureMode::FieldInterlaced : CaptureModeOf(text));
    }

    // Table segments are read up to the next marker, whatever their length field says.
    static bool TableFollows(const ByteReader& in) { return in.Ok() && in.Peek() != kMarkerPrefix; }

    bool ReadQuantisationTables(ByteReader& in)
    {
        in.Skip(kLengthBytes);
        // One segment may carry several tables. Only the first byte of each is tested for 0xFF,
        // which is no valid id; inside a table that value is plain data.
        while (TableFollows(in)) {
            const uint8_t id = in.U8(); // a high nibble would ask for 16-bit quantisers
            if (id >= quantisers_.size())
                return false;
            std::ranges::copy(in.Bytes(quantisers_[id].size()), quantisers_[id].begin());
        }
        frame_.quantisationTables = true;
        return true;
    }

    bool ReadHuffmanTables(ByteReader& in)
    {
        in.Skip(kLengthBytes);
        while (TableFollows(in)) {
            const uint8_t classAndId = in.U8();
            // Class in the high nibble, id in the low: 0x11 is AC table 1. The sixteen counts add
            // up to the number of symbols behind them.
            const size_t tableClass = classAndId / 16, id = classAndId % 16;
            const ByteView counts = in.Bytes(kLongestCode);
            const ByteView symbols = in.Bytes(std::accumulate(counts.begin(), counts.end(), size_t{0}));
            if (tableClass > 1 || id >= dcTables_.size())
                return false;
            if (tableClass == 0 ? !dcTables_[id].Build(HuffmanTable::Kind::Dc, counts, symbols)
                                : !acTables_[id].Build(HuffmanTable::Kind::Ac, counts, symbols))
                return false;
        }
        frame_.huffmanTables = true;
        return true;
    }

    bool ReadFrameHeader(ByteReader& in)
    {
        in.Skip(kLengthBytes);
        const uint8_t precision = in.U8();
        const uint32_t height = in.U16BE();
        const uint32_t width = in.U16BE();
        const size_t count = in.U8();
        if (precision != kSamplePrecision || width == 0 || height == 0 || (count != 1 && count != kMostComponents))
            return false;

        Components components;
        for (Component& component : std::span{components}.first(count)) {
            component.id = in.U8();
            const uint8_t factors = in.U8();
            component.horizontal = factors / 16;
            component.vertical = factors % 16;
            component.quantisationTable = in.U8();
            // Checked here because the scan decoder later divides by the factors and ReadScan
            // indexes quantisers_ without a test.
            if (component.horizontal == 0 || component.vertical == 0 ||
                component.quantisationTable >= quantisers_.size())
                return false;
        }
        // Grey counts as 4:2:0 whatever its factors say, since a scan of one component resets them
        // to 1.
        const auto chroma = count == 1 ? ChromaSampling::Yuv420 : ChromaFormatOf(components);
        if (!in.Ok() || !chroma || !AdoptFormat(width, height, *chroma))
            return false;

        components_ = components;
        frame_.components = count;
        // Halves round up: a width_ of 101 gives chroma planes 51 wide. 4:2:2 halves the width
        // alone.
        for (size_t p = 0; p < picture_.size(); ++p) {
            picture_[p].width = DivideUp(width_, p == 0 || chroma_ == ChromaSampling::Yuv444 ? 1 : 2);
            picture_[p].height = DivideUp(height_, p == 0 || chroma_ != ChromaSampling::Yuv420 ? 1 : 2);
        }
        return true;
    }

    bool ReadScan(ByteReader& in)
    {
        in.Skip(kLengthBytes);
        const size_t count = in.U8();
        // Before the frame header components is 0, so any count is too large and this covers a
        // missing header too.
        if (!frame_.huffmanTables || !frame_.quantisationTables || count == 0 ||
            count > frame_.components - frame_.componentsDecoded)
            return false;

        std::array<ScanComponent, kMostComponents> scanned;
        for (size_t i = 0; i < count; ++i) {
            // Components must arrive in the order of the frame header, in one scan or several;
            // componentsDecoded is the next one due.
            const size_t index = frame_.componentsDecoded++;
            const Component& component = components_[index];
            const uint8_t id = in.U8();
            const uint8_t tables = in.U8();
            const size_t dc = tables / 16, ac = tables % 16;
            // The flags tell only that some table came, so the ones named here are checked singly,
            // each index before its use.
            if (id != component.id || std::max(dc, ac) >= dcTables_.size() || !dcTables_[dc].Defined() ||
                !acTables_[ac].Defined())
                return false;
            scanned[i] = {picture_[index],
                          component.horizontal,
                          component.vertical,
                          {&dcTables_[dc], &acTables_[ac], &quantisers_[component.quantisationTable]}};
        }
        in.Skip(3); // spectral selection and successive approximation, fixed in baseline
        // Cleared before decoding, as even a scan that fails may have drawn new blocks.
        deblocked_ = false;
        return scan_.Decode(in, std::span{scanned}.first(count), frame_.restartInterval);
    }

    Picture FilteredPicture() override
    {
        // The filter works in place, so the flag keeps a picture from being smoothed twice when it
        // is asked for again. The strength is half the luma DC quantiser: 16 gives 8.
        if (settings_.deblocking && !deblocked_) {
            PostFilter_Deblock(picture_[0], quantisers_[components_[0].quantisationTable][0] / 2);
            deblocked_ = true;
        }
        return picture_;
    }

    Picture picture_; // outlives a frame: a damaged block shows the previous picture
    bool deblocked_ = false;
    FrameState frame_;
    Components components_;
    std::array<QuantisationTable, 4> quantisers_{};
    std::array<HuffmanTable, 2> dcTables_;
    std::array<HuffmanTable, 2> acTables_;
    ScanDecoder scan_;
};

} // namespace

Result JPEGDec_GetKernelTable(TJPEGDecKernelTable** table, uint32_t, uint32_t)
{
    return NewKernelTable(table, BestKernels());
}

uint32_t JPEGDec_GetMemorySize(const TJPEGDecInitOptions* options)
{
    return VideoDecoder::MemorySize<JpegDecoder>(options);
}

Result JPEGDec_Initial(HVideoDecoder* handle, TJPEGDecInitOptions* options)
{
    if (JPEGDec_GetMemorySize(options) == 0 || !options->kernelTable ||
        !InterfaceVersionAccepted(options->version, kMajorVersion, 0))
        return kFailed;
    // Rounded before the settings and Create read them: 1080 becomes 1088.
    for (uint32_t* size : {&options->maxWidth, &options->maxHeight})
        *size = static_cast<uint32_t>(RoundUp(static_cast<int>(*size), kMacroblockSize));
    auto settings = DecoderSettings::From(*options, *options->kernelTable);
    settings.fieldInterleave = options->fieldInterleave == 1;
    return VideoDecoder::Create<JpegDecoder>(handle, *options, settings, options->kernelTable);
}

Result JPEGDec_OneFrame(HVideoDecoder decoder, TJPEGDecFrameInfo* info)
{
    return VideoDecoder::OneFrame<JpegDecoder>(decoder, info);
}

Result JPEGDec_GetDecFrame(HVideoDecoder decoder)
{
    return VideoDecoder::GetDecFrame(decoder);
}

Result JPEGDec_SetOptions(HVideoDecoder decoder, const TJPEGDecOption* option)
{
    return VideoDecoder::SetOptions(decoder, option);
}

Result JPEGDec_Release(HVideoDecoder* handle)
{
    return VideoDecoder::Release(handle);
}

Result JPEGDec_GetInfo(const TJPEGDecFrameInfo* info, uint16_t* width, uint16_t* height, uint32_t* valid,
                       uint32_t* stackedFields, uint32_t* interlaced)
{
    return ReportPicture(info, width, height, valid, stackedFields, interlaced);
}

} // namespace korvane
