/*
 * Writes baseline JPEG pictures from planar 4:2:0 or 4:2:2 input through a bit writer, and exports
 * that through the JPEGEnc functions. Encode emits the segments in a fixed order, then one scan
 * for all components or one for each; WriteScan steps through the MCUs and Fetch cuts their blocks
 * out of the window. Settings enter through Adopt after SettingsValid has passed them, so the
 * writing methods rely on them unchecked. The encoder and its writer share one block of memory
 * from JPEGEnc_Initial to JPEGEnc_Release.
 */
#include "codecs/video/jpeg_encoder.h"

#include <cstdio>
#include <new>
#include <tuple>

#include "codecs/video/common/capture_mode.h"
#include "codecs/video/common/plane.h"
#include "codecs/video/jpeg/annex_k.h"
#include "codecs/video/jpeg/block_encoder.h"
#include "foundation/bits/instance_memory.h"
#include "foundation/probe/jpeg_markers.h"

namespace korvane {
namespace {

using namespace jpeg;
using namespace video;

constexpr uint32_t kMajorVersion = 11;
constexpr uint32_t kLargestField = 0xFFFF;
// A segment's length field counts its own two bytes, which leaves 65533 for the payload.
constexpr uint32_t kLargestPayload = kLargestField - 2;

// Version 1.02, 72 dots an inch, no thumbnail.
constexpr uint8_t kJfifPayload[] = {'J', 'F', 'I', 'F', 0, 1, 2, 1, 0, 72, 0, 72, 0, 0};

// clang-format off
constexpr uint8_t kSmoothLumaQuantisers[64] = {
    16, 16, 16, 16, 17, 18, 21,  24,
    16, 16, 16, 16, 17, 19, 22,  25,
    16, 16, 17, 18, 20, 22, 25,  29,
    16, 16, 18, 21, 24, 27, 31,  36,
    17, 17, 20, 24, 30, 35, 41,  47,
    18, 19, 22, 27, 35, 44, 54,  65,
    21, 22, 25, 31, 41, 54, 70,  88,
    24, 25, 29, 36, 47, 65, 88, 115,
};
// clang-format on

std::array<uint8_t, 64> LumaBase(JpegLumaTable choice)
{
    if (choice != JpegLumaTable::AnnexK && choice != JpegLumaTable::AnnexKFine)
        return std::to_array(kSmoothLumaQuantisers);
    auto base = std::to_array(kLumaQuantisers);
    // Eight tenths of each step, rounded to the nearest: 16 becomes 133 / 10 = 13.
    if (choice == JpegLumaTable::AnnexKFine)
        std::ranges::transform(base, base.begin(), [](int step) { return static_cast<uint8_t>((8 * step + 5) / 10); });
    return base;
}

bool WindowFitsWidth(const TJPEGEncInitOptions& settings)
{
    // Added in 64 bits, as a 32-bit sum of a huge offset and the width could wrap to a small
    // number and pass.
    return uint64_t{settings.offsetX} + settings.width <= settings.inputWidth;
}

bool WindowFitsHeight(const TJPEGEncInitOptions& settings)
{
    return uint64_t{settings.offsetY} + settings.height <= settings.inputHeight;
}

// Checked for the first options and again for each changed copy in SetOption. The picture size and
// the restart interval go into 16-bit fields, ComponentOf halves the chroma width, which leaves
// out 4:4:4, and Encode indexes kCaptureModeTexts with modeText.
bool SettingsValid(const TJPEGEncInitOptions& settings)
{
    return WindowFitsWidth(settings) && WindowFitsHeight(settings) && settings.width != 0 && settings.height != 0 &&
           std::max({settings.width, settings.height, settings.restartInterval}) <= kLargestField &&
           (settings.chromaFormat == ChromaSampling::Yuv420 || settings.chromaFormat == ChromaSampling::Yuv422) &&
           settings.modeText <= VideoCaptureMode::FieldInterlaced;
}

TPBEngineOptions WriterOptions(const TJPEGEncInitOptions& o)
{
    return {kPBEngineVersion, o.ringSize, o.retryCount, o.lockContext, o.flushContext,
            o.writerMode,     o.flush,    o.lock,       o.unlock};
}

// One component's part of the window.
struct Component {
    uint8_t id = 0;
    // The same number picks the entry of coders_, the quantiser named in the frame header and both
    // Huffman tables named in the scan.
    uint8_t tables = 0; // 0 for luma, 1 for chroma
    const uint8_t* samples = nullptr;
    size_t stride = 0;
    int width = 0;
    int height = 0;
    int horizontal = 1; // blocks in an MCU
    int vertical = 1;
    // The DC prediction, carried from block to block and set back to 0 at each restart marker.
    int predictor = 0;

    // Repeats the window's last column and row; a block wholly outside it is zero.
    CoefficientBlock Fetch(int x, int y) const
    {
        CoefficientBlock block{};
        // With a width of 20, the block at x = 16 has 4 columns, and sample 19 fills the other 4.
        // At x = 24 the count is -4, which skips the loop and leaves the zeroes.
        const int columns = std::min(width - x, kBlockSize), rows = std::min(height - y, kBlockSize);
        for (int row = 0; row < kBlockSize && columns > 0 && rows > 0; ++row) {
            const uint8_t* line = samples + static_cast<size_t>(y + std::min(row, rows - 1)) * stride + x;
            int16_t* out = block.at + row * kBlockSize;
            if (columns == kBlockSize)
                std::copy_n(line, kBlockSize, out);
            else
                std::fill(std::copy_n(line, columns, out), out + kBlockSize, line[columns - 1]);
        }
        return block;
    }
};

} // namespace

class JpegEncoder {
public:
    JpegEncoder(const TJPEGEncInitOptions& options, HPBEngine writer, const InstanceMemory& memory)
        : writer(writer), memory(memory)
    {
        Adopt(options);
    }

    Result SetOption(const TJPEGEncOption& option);
    Result Encode(JpegEncFrame& frame);

    HPBEngine writer;
    InstanceMemory memory;

private:
    void Adopt(const TJPEGEncInitOptions& settings);
    bool Colour() const { return settings_.colour == 1; }
    std::span<ComponentCoder> Coders() { return std::span{coders_}.first(Colour() ? 2 : 1); }
    Component ComponentOf(uint8_t index) const;

    void WriteApplicationData(StreamWriter& out, ByteView text, ByteView userData) const;
    void WriteTables(StreamWriter& out);
    void WriteFrameHeader(StreamWriter& out, std::span<const Component> components) const;
    void WriteScan(StreamWriter& out, std::span<Component> components);
    void WriteMcu(StreamWriter& out, std::span<Component> components, int column, int row);

    TJPEGEncInitOptions settings_;
    // Entry 0 is for luma and 1 for chroma, matching Component::tables. The quantisers are empty
    // here; Adopt builds them in the constructor.
    std::array<ComponentCoder, 2> coders_{{
        {{}, {kLumaDcCounts, kLumaDcSymbols}, {kLumaAcCounts, kLumaAcSymbols}},
        {{}, {kChromaDcCounts, kChromaDcSymbols}, {kChromaAcCounts, kChromaAcSymbols}},
    }};
};

void JpegEncoder::Adopt(const TJPEGEncInitOptions& settings)
{
    settings_ = settings;
    coders_[0].quantiser.Build(LumaBase(settings.lumaTable), settings.qualityScale);
    coders_[1].quantiser.Build(kChromaQuantisers, settings.qualityScale);
}

// Changes a copy and adopts it only when the whole is valid, so a refused option leaves the
// encoder as it was. Since each option is checked by itself, their order matters: with a window
// 640 wide, an input width of 320 is refused until the window has been made smaller.
Result JpegEncoder::SetOption(const TJPEGEncOption& option)
{
    const auto a = static_cast<uint32_t>(option.a), b = static_cast<uint32_t>(option.b);
    const auto pointer = [](uintptr_t word) { return reinterpret_cast<uint8_t*>(word); };
    TJPEGEncInitOptions next = settings_;
    switch (option.id) {
    // These three act on the writer at once and bypass the settings. The restart interval has no
    // option.
    case VideoOptionId::Restart: return GBEngine_EnableWait(writer);
    case VideoOptionId::Output: return PBEngine_SetBuffer(writer, pointer(option.a), b);
    case VideoOptionId::ResetBits: return PBEngine_Reset(writer);
    case VideoOptionId::Planes:
        next.inputY = pointer(option.a);
        next.inputU = pointer(option.b);
        next.inputV = pointer(option.c);
        break;
    case VideoOptionId::UserData: next.userData = pointer(option.a); break;
    case VideoOptionId::Quality: next.qualityScale = a; break;
    case VideoOptionId::ChromaFormat: next.chromaFormat = ChromaSampling{a}; break;
    case VideoOptionId::Colour: next.colour = a; break;
    case VideoOptionId::WindowSize: std::tie(next.width, next.height) = std::pair{a, b}; break;
    case VideoOptionId::InputSize: std::tie(next.inputWidth, next.inputHeight) = std::pair{a, b}; break;
    case VideoOptionId::WindowOffset: std::tie(next.offsetX, next.offsetY) = std::pair{a, b}; break;
    case VideoOptionId::ModeText: next.modeText = VideoCaptureMode{a}; break;
    case VideoOptionId::LumaTable: next.lumaTable = JpegLumaTable{a}; break;
    default: return kFailed;
    }
    if (!SettingsValid(next))
        return kFailed;
    Adopt(next);
    return kOk;
}

// Chroma stays at one block in an MCU and luma carries the ratio: 2x2 for 4:2:0, making 6 blocks
// in all with colour, and 2x1 for 4:2:2, making 4.
Component JpegEncoder::ComponentOf(uint8_t index) const
{
    const int lumaRows = settings_.chromaFormat == ChromaSampling::Yuv420 ? 2 : 1;
    const bool luma = index == 0;
    const uint32_t stepX = luma ? 1 : 2, stepY = luma ? 1 : static_cast<uint32_t>(lumaRows);
    const uint8_t* planes[] = {settings_.inputY, settings_.inputU, settings_.inputV};
    // Rows are packed, with no pitch of their own: an input width of 101 gives chroma rows of 51
    // samples. Offsets round down instead, so a horizontal 5 becomes 2 in chroma.
    const size_t stride = (size_t{settings_.inputWidth} + stepX - 1) / stepX;
    return {.id = static_cast<uint8_t>(index + 1),
            .tables = !luma,
            .samples = planes[index] + settings_.offsetY / stepY * stride + settings_.offsetX / stepX,
            .stride = stride,
            .width = static_cast<int>((settings_.width + stepX - 1) / stepX),
            .height = static_cast<int>((settings_.height + stepY - 1) / stepY),
            .horizontal = luma ? 2 : 1,
            .vertical = luma ? lumaRows : 1};
}

void JpegEncoder::WriteApplicationData(StreamWriter& out, ByteView text, ByteView userData) const
{
    if (settings_.writeJfif == 1) {
        out.Segment(kApp0, sizeof kJfifPayload);
        out.Bytes(kJfifPayload);
    }
    // With neither text nor user data no segment is written. Encode has checked that both fit into
    // one.
    if (!text.empty() || !userData.empty()) {
        out.Segment(kApp2, text.size() + userData.size());
        out.Bytes(text);
        out.Bytes(userData);
    }
}

void JpegEncoder::WriteTables(StreamWriter& out)
{
    const auto coders = Coders();
    out.Segment(kDqt, coders.size() * (1 + sizeof(QuantisationTable)));
    for (uint32_t id = 0; id < coders.size(); ++id) {
        out.Number(1, id);
        out.Bytes(coders[id].quantiser.Table());
    }

    // The length is stated in advance, so the tables must hold exactly 12 and 162 symbols: 2 * 17
    // + 12 + 162 is 208 bytes for one coder and 416 for two. Reordering the symbols keeps this
    // true; dropping some would not.
    out.Segment(kDht, coders.size() * (2 * (1 + kLongestCode) + kDcSymbols + kAcSymbols));
    for (const uint32_t tableClass : {0u, 1u}) {
        for (uint32_t id = 0; id < coders.size(); ++id) {
            const HuffmanEncoder& table = tableClass == 0 ? coders[id].dc : coders[id].ac;
            out.Number(1, 16 * tableClass + id);
            out.Bytes(table.Counts());
            out.Bytes(table.Symbols());
        }
    }
}

void JpegEncoder::WriteFrameHeader(StreamWriter& out, std::span<const Component> components) const
{
    out.Segment(kSof0, 6 + 3 * components.size());
    out.Number(1, 8); // bits in a sample
    out.Number(2, settings_.height);
    out.Number(2, settings_.width);
    out.Number(1, static_cast<uint32_t>(components.size()));
    for (const Component& component : components) {
        out.Number(1, component.id);
        // 2x2 becomes 0x22. The header has to be written before the scans, because WriteScan sets
        // the factors of a lone component to 1.
        out.Number(1, static_cast<uint32_t>(16 * component.horizontal + component.vertical));
        out.Number(1, component.tables);
    }
    if (settings_.restartInterval != 0) {
        out.Segment(kDri, 2);
        out.Number(2, settings_.restartInterval);
    }
}

void JpegEncoder::WriteMcu(StreamWriter& out, std::span<Component> components, int column, int row)
{
    for (Component& component : components) {
        // Blocks go from left to right, then down. In 4:2:0, MCU column 3 takes luma columns 6 and
        // 7 and chroma column 3.
        for (int y = row * component.vertical; y < (row + 1) * component.vertical; ++y) {
            for (int x = column * component.horizontal; x < (column + 1) * component.horizontal; ++x) {
                CoefficientBlock block = component.Fetch(x * kBlockSize, y * kBlockSize);
                coders_[component.tables].Encode(out, block, component.predictor);
            }
        }
    }
}

void JpegEncoder::WriteScan(StreamWriter& out, std::span<Component> components)
{
    constexpr uint8_t kWholeSpectrum[] = {0, 63, 0};
    out.Segment(kSos, 1 + 2 * components.size() + sizeof kWholeSpectrum);
    out.Number(1, static_cast<uint32_t>(components.size()));
    for (const Component& component : components) {
        out.Number(1, component.id);
        out.Number(1, component.tables * 0x11u);
    }
    out.Bytes(kWholeSpectrum);

    Component& first = components[0];
    // A scan of one component counts single blocks, so the blocks outside the window that fill up
    // an interleaved MCU do not occur.
    if (components.size() == 1)
        first.horizontal = first.vertical = 1;
    const int columns = DivideUp(first.width, first.horizontal * kBlockSize);
    const int total = columns * DivideUp(first.height, first.vertical * kBlockSize);
    const auto interval = static_cast<int>(settings_.restartInterval);
    for (int mcu = 0; mcu < total && out.Ok(); ++mcu) {
        // No marker precedes the first interval or follows the last. With an interval of 4, RST0
        // comes before MCU 4, RST7 before MCU 32 and RST0 again before MCU 36. A decoder clears
        // its predictors there, so they are cleared here too.
        if (interval != 0 && mcu != 0 && mcu % interval == 0) {
            out.Marker(static_cast<uint8_t>(kRst0 + (mcu / interval - 1) % (kRst7 - kRst0 + 1)));
            for (Component& component : components)
                component.predictor = 0;
        }
        WriteMcu(out, components, mcu % columns, mcu / columns);
    }
}

Result JpegEncoder::Encode(JpegEncFrame& frame)
{
    const ByteView text = AsBytes(kCaptureModeTexts[static_cast<size_t>(settings_.modeText)]);
    // The text length is taken from the limit, as adding it to the caller's length could overflow.
    if (!settings_.inputY || (Colour() && (!settings_.inputU || !settings_.inputV)) ||
        frame.userDataLength > kLargestPayload - text.size() || (frame.userDataLength != 0 && !settings_.userData))
        return kFailed;

    std::array<Component, 3> all;
    const std::span components = std::span{all}.first(Colour() ? all.size() : 1);
    for (size_t i = 0; i < components.size(); ++i)
        components[i] = ComponentOf(static_cast<uint8_t>(i));
    for (ComponentCoder& coder : coders_) {
        coder.dc.ForgetFrequencies();
        coder.ac.ForgetFrequencies();
    }

    StreamWriter out{writer};
    out.Marker(kSoi);
    WriteApplicationData(out, text, {settings_.userData, frame.userDataLength});
    WriteTables(out);
    WriteFrameHeader(out, components);
    const size_t perScan = settings_.interleaved == 1 ? components.size() : 1;
    for (size_t i = 0; i < components.size(); i += perScan)
        WriteScan(out, components.subspan(i, perScan));
    out.Marker(kEoi);
    if (!out.Ok())
        return kFailed;

    // Has to wait until the picture is complete: its tables went out before its scans, and a new
    // order in between would give codes that those tables do not describe. The new order serves
    // the next picture, which sends its own tables.
    if (settings_.adaptiveOrder == 1) {
        for (ComponentCoder& coder : coders_) {
            coder.dc.OrderByFrequency();
            coder.ac.OrderByFrequency();
        }
    }
    frame.bytesWritten = GBEngine_GetByteCount(writer);
    return PBEngine_CommitWrite(writer);
}

uint32_t JPEGEnc_GetMemorySize(const TJPEGEncInitOptions* options)
{
    if (!options)
        return 0;
    const TPBEngineOptions writer = WriterOptions(*options);
    return static_cast<uint32_t>(InstanceBlockSize(sizeof(JpegEncoder) + PBEngine_GetMemorySize(&writer)));
}

Result JPEGEnc_Initial(HJPEGEncoder* handle, const TJPEGEncInitOptions* options)
{
    if (!handle || !options || !InterfaceVersionAccepted(options->version, kMajorVersion, 0))
        return kFailed;
    // The messages only explain; SettingsValid below does the refusing, for these two cases as for
    // the others.
    if (!WindowFitsWidth(*options))
        std::fputs("Error: Encoding range (EncodingWidth+HorzOffset) exceeds the input width !!\n", stdout);
    else if (!WindowFitsHeight(*options))
        std::fputs("Error: Encoding range (EncodingHeight+VertOffset) exceeds the input height !!\n", stdout);
    if (!SettingsValid(*options) || !IsJpegMode(options->writerMode) || !RingSizeAccepted(options->ringSize))
        return kFailed;

    TPBEngineOptions writerOptions = WriterOptions(*options);
    const auto memory =
        InstanceMemory::Obtain(options->callerMemory, sizeof(JpegEncoder) + PBEngine_GetMemorySize(&writerOptions));
    if (!memory.start)
        return kFailed;
    // The writer lives directly behind the encoder in the same block.
    writerOptions.callerMemory = memory.start + sizeof(JpegEncoder);
    HPBEngine writer = nullptr;
    // Without an encoder nothing could release the block later, so it is given back here; *handle
    // stays untouched.
    if (Failed(PBEngine_Initial(&writer, &writerOptions))) {
        memory.Free();
        return kFailed;
    }
    *handle = new (memory.start) JpegEncoder(*options, writer, memory);
    return kOk;
}

Result JPEGEnc_OneFrame(HJPEGEncoder encoder, JpegEncFrame* frame)
{
    return encoder && frame ? encoder->Encode(*frame) : kFailed;
}

Result JPEGEnc_SetOptions(HJPEGEncoder encoder, const TJPEGEncOption* option)
{
    return encoder && option ? encoder->SetOption(*option) : kFailed;
}

// An empty handle is accepted, so a second call does nothing and still succeeds.
Result JPEGEnc_Release(HJPEGEncoder* handle)
{
    if (!handle)
        return kFailed;
    if (JpegEncoder* encoder = *handle) {
        // Releasing the writer of an encoder that exists cannot fail.
        IgnoreResult(PBEngine_Release(&encoder->writer));
        // Comes after the writer, whose memory lies in this block too, and is the last use of the
        // encoder, which the block also holds.
        encoder->memory.Free();
        *handle = nullptr;
    }
    return kOk;
}

} // namespace korvane
