// The installed video compressors, and the canvas.
#include "avirec/platform.h"

#include "foundation/os/owner.h"
#include "foundation/os/video_for_windows_win32.h"

#include <cstring>
#include <type_traits>

namespace korvane {
namespace {

constexpr uint32_t kVideo1 = RiffCode("msvc");
constexpr WORD kVideo1BitCount = 16;
constexpr uint32_t kBytesPerKilobyte = 1024;

// Null when no compressor can be had, Video for Windows included.
HIC OpenCompressor(const AviCompressor& choice)
{
    const VfwFunctions* vfw = Vfw();
    return vfw ? vfw->ICOpen(choice.type, choice.handler, ICMODE_COMPRESS) : nullptr;
}

// A positive height means bottom-up rows, as AviRecMedia delivers them.
BITMAPINFOHEADER HeaderOf(const AviPictureShape& shape)
{
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = static_cast<LONG>(shape.width);
    header.biHeight = static_cast<LONG>(shape.height);
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(shape.bitCount);
    header.biCompression = BI_RGB;
    header.biSizeImage = shape.Bytes();
    return header;
}

// The calls are the ones behind ICSeqCompressFrame, which is not used because systems differ in which of the caller's
// buffers its clean-up frees.
class IcmCompressor final : public PictureCompressor {
public:
    IcmCompressor(const AviCompressor& choice, const AviPictureShape& shape, uint32_t frameRate)
        : choice_{choice}, frameRate_{frameRate}, input_{HeaderOf(shape)}, instance_{OpenCompressor(choice)}
    {}

    // The body runs before the members are destroyed, so the end message still finds the
    // compressor open. It is sent only if the begin message succeeded.
    ~IcmCompressor() override
    {
        if (begun_)
            Send(ICM_COMPRESS_END);
    }

    // Must succeed before Compress is called. The steps build on each other: the output format is
    // needed to ask for the largest frame, and the rates are told before compression begins.
    bool Begin()
    {
        if (!instance_ || !AskFormat())
            return false;
        const auto mostBytes = static_cast<LONG>(Send(ICM_COMPRESS_GET_SIZE, &input_, Header(format_)));
        // The comparison is signed, so a negative answer falls back to the size of the
        // uncompressed picture.
        output_.resize(std::max<LONG>(mostBytes, static_cast<LONG>(input_.biSizeImage)));
        ICINFO info{};
        // Such a compressor uses differences between frames but needs the last picture handed to
        // it. For others previous_ stays empty, which switches off both the handing over and the
        // copying in Compress.
        if (Vfw()->ICGetInfo(instance_.get(), &info, sizeof info) && (info.dwFlags & VIDCF_TEMPORAL) &&
            !(info.dwFlags & VIDCF_FASTTEMPORALC))
            previous_.resize(input_.biSizeImage);
        TellRates();
        begun_ = Send(ICM_COMPRESS_BEGIN, &input_, Header(format_)) == ICERR_OK;
        return begun_;
    }

    ByteView Format() const override { return format_; }

    std::optional<Frame> Compress(ByteView pixels) override
    {
        // The first frame must be a key frame, as nothing precedes it. With a keyFrameRate of 3,
        // sinceKey_ is 1 after frame 0 and 3 after frame 2, so frame 3 is the next one asked for.
        // A key frame that the compressor makes by itself restarts the count.
        const bool wantKey = count_ == 0 || (choice_.keyFrameRate != 0 && sinceKey_ >= choice_.keyFrameRate);
        const bool givePrevious = !wantKey && !previous_.empty();
        frameFormat_ = format_; // the compressor writes each frame's size into it
        DWORD chunkId = 0;
        DWORD flags = 0;
        // The data rate is given as bytes for one frame: 300 kilobytes a second at 25 frames is
        // 307200 / 25 = 12288. The frame rate must therefore not be 0. Without a limit the share
        // is 0.
        const DWORD status = Vfw()->ICCompress(
            instance_.get(), wantKey ? ICCOMPRESS_KEYFRAME : 0, Header(frameFormat_), output_.data(), &input_,
            const_cast<uint8_t*>(pixels.data()), &chunkId, &flags, count_, BytesPerSecond() / frameRate_,
            choice_.quality, givePrevious ? &input_ : nullptr, givePrevious ? previous_.data() : nullptr);
        const DWORD size = Header(frameFormat_)->biSizeImage;
        // A size beyond the buffer would make the view below run past its end. A failed frame
        // returns before the counters and the previous picture change, so the next call starts
        // from the last good one.
        if (status != ICERR_OK || size > output_.size())
            return std::nullopt;
        // The source picture is kept, not a decompressed one, which is why Compress describes it
        // with input_. An empty previous_ copies nothing.
        std::copy_n(pixels.data(), previous_.size(), previous_.data());
        const bool key = flags & AVIIF_KEYFRAME;
        ++count_;
        sinceKey_ = key ? 1 : sinceKey_ + 1;
        // The view lies in output_ and is overwritten by the next call.
        return Frame{ByteView{output_}.first(size), key};
    }

private:
    // What the macros of vfw.h send, through the library as it was loaded.
    LRESULT Send(UINT message, const void* first = nullptr, const void* second = nullptr)
    {
        // Vfw() is not tested here: an open instance can only have come from a loaded library.
        return Vfw()->ICSendMessage(instance_.get(), message, reinterpret_cast<DWORD_PTR>(first),
                                    reinterpret_cast<DWORD_PTR>(second));
    }

    static BITMAPINFOHEADER* Header(std::vector<uint8_t>& format)
    {
        return reinterpret_cast<BITMAPINFOHEADER*>(format.data());
    }

    uint32_t BytesPerSecond() const
    {
        // Capped before multiplying, so the result still fits a signed LONG: at most 2097151 *
        // 1024 = 2147482624.
        return std::min(choice_.dataRate, INT32_MAX / kBytesPerKilobyte) * kBytesPerKilobyte;
    }

    bool AskFormat()
    {
        // Without an output format, this asks whether the compressor takes such pictures at all.
        if (Send(ICM_COMPRESS_QUERY, &input_) != ICERR_OK)
            return false;
        // Asked without a buffer, the compressor answers with the size of its format; the second
        // call fills it in. The signed comparison also catches negative error codes, and anything
        // shorter than the header could not be read through Header.
        const auto size = static_cast<LONG>(Send(ICM_COMPRESS_GET_FORMAT, &input_));
        if (size < static_cast<LONG>(sizeof(BITMAPINFOHEADER)))
            return false;
        format_.resize(size);
        if (Send(ICM_COMPRESS_GET_FORMAT, &input_, format_.data()) != ICERR_OK)
            return false;
        // For this handler the depth is set to 16, whatever the compressor put into its format.
        if (choice_.handler == kVideo1)
            Header(format_)->biBitCount = kVideo1BitCount;
        return true;
    }

    // A compressor that does not control its rate ignores this.
    void TellRates()
    {
        ICCOMPRESSFRAMES frames{};
        frames.lpbiOutput = Header(format_);
        frames.lpbiInput = &input_;
        frames.lFrameCount = INT32_MAX;
        frames.lQuality = static_cast<LONG>(choice_.quality);
        frames.lDataRate = static_cast<LONG>(BytesPerSecond());
        frames.lKeyRate = static_cast<LONG>(choice_.keyFrameRate);
        // Rate over scale gives frames a second, for example 25 over 1.
        frames.dwRate = frameRate_;
        frames.dwScale = 1;
        Vfw()->ICSendMessage(instance_.get(), ICM_COMPRESS_FRAMES_INFO, reinterpret_cast<DWORD_PTR>(&frames),
                             sizeof frames);
    }

    const AviCompressor choice_;
    const uint32_t frameRate_;
    BITMAPINFOHEADER input_;
    const Owner<HIC, CloseCompressor> instance_;
    std::vector<uint8_t> format_, frameFormat_, output_;
    std::vector<uint8_t> previous_; // for a compressor that does not keep the last picture itself
    bool begun_ = false;
    LONG count_ = 0;
    uint32_t sinceKey_ = 0;
};

class DibCanvas final : public PictureCanvas {
public:
    explicit DibCanvas(const AviPictureShape& shape) : shape_{shape}
    {
        // The section owns the memory that pixels_ points to, so the pointer is good only as long
        // as section_ lives.
        const BITMAPINFO info{HeaderOf(shape), {}};
        section_.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels_, nullptr, 0));
    }

    bool Prepare()
    {
        // Selecting the section makes everything drawn on the DC land in pixels_. If any part is
        // missing, Open gives null, so the other methods need no checks.
        return section_ && dc_ && drawDib_ && SelectObject(dc_.get(), section_.get()) &&
               SetStretchBltMode(dc_.get(), HALFTONE);
    }

    bool Show(const AviPictureShape& shape, ByteView pixels) override
    {
        // The depth is part of the comparison, so a plain copy happens only when the layout is
        // identical. The caller must supply at least shape.Bytes() bytes.
        if (shape == shape_) {
            std::memcpy(pixels_, pixels.data(), shape.Bytes());
            return true;
        }
        BITMAPINFOHEADER header = HeaderOf(shape);
        // Any other shape is stretched over the whole canvas and converted to its depth, without
        // regard to the proportions.
        return Vfw()->DrawDibDraw(drawDib_.get(), dc_.get(), 0, 0, static_cast<int>(shape_.width),
                                  static_cast<int>(shape_.height), &header, const_cast<uint8_t*>(pixels.data()), 0, 0,
                                  header.biWidth, header.biHeight, DDF_HALFTONE);
    }

    void LetOwnerDraw(const TAviRecParam& owner, uint32_t seconds, bool withLocalTime) override
    {
        // The broken-down time lives on this stack, so the host may use the pointer only during
        // the callback. The caller must make sure that onDraw is set, as it is not tested here.
        std::tm localTime{};
        const __time64_t time = seconds;
        _localtime64_s(&localTime, &time);
        const AviRecDrawInfo info{dc_.get(), static_cast<int32_t>(shape_.width), static_cast<int32_t>(shape_.height),
                                  seconds, withLocalTime ? &localTime : nullptr};
        // The caption is drawn by the host; what it answers changes nothing for the picture.
        IgnoreResult(owner.onDraw(owner.drawContext, &info));
    }

    ByteView Pixels() override
    {
        // GDI may hold drawing calls back in a batch; without the flush, what the host has just
        // painted could be missing from the pixels. The view is the canvas itself, so the next
        // Show changes it.
        GdiFlush();
        return {static_cast<const uint8_t*>(pixels_), shape_.Bytes()};
    }

private:
    const AviPictureShape shape_;
    void* pixels_ = nullptr;
    GdiObject<HBITMAP> section_; // outlives the DC that has it selected
    MemoryDcHandle dc_{CreateCompatibleDC(nullptr)};
    Owner<HDRAWDIB, CloseDrawDib> drawDib_{Vfw() ? Vfw()->DrawDibOpen() : nullptr};
};

} // namespace

bool PictureCompressor::IsInstalled(const AviCompressor& choice)
{
    // Opening is the test; the temporary owner closes the compressor again at once.
    return static_cast<bool>(Owner<HIC, CloseCompressor>{OpenCompressor(choice)});
}

std::unique_ptr<PictureCompressor> PictureCompressor::Open(const AviCompressor& choice, const AviPictureShape& shape,
                                                           uint32_t frameRate)
{
    auto compressor = std::make_unique<IcmCompressor>(choice, shape, frameRate);
    return compressor->Begin() ? std::move(compressor) : nullptr;
}

std::optional<AviCompressor> PictureCompressor::Choose(HWND parent, const char* title, const AviPictureShape& shape,
                                                       const AviCompressor& current)
{
    COMPVARS state{};
    state.cbSize = sizeof state;
    // A type of 0 means that nothing was chosen yet, and the dialog then opens without a preset.
    if (current.type != 0) {
        state.dwFlags = ICMF_COMPVARS_VALID;
        state.fccType = current.type;
        state.fccHandler = current.handler;
        state.lKey = static_cast<LONG>(current.keyFrameRate);
        state.lDataRate = static_cast<LONG>(current.dataRate);
        state.lQ = static_cast<LONG>(current.quality);
    }
    BITMAPINFO input{HeaderOf(shape), {}};
    std::optional<AviCompressor> chosen;
    const VfwFunctions* vfw = Vfw();
    if (!vfw)
        return std::nullopt;
    if (vfw->ICCompressorChoose(parent, ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE | ICMF_CHOOSE_PREVIEW, &input,
                                nullptr, &state, const_cast<char*>(title))) {
        // A handler of 0 is stored as no compression. The output format and mustAccept start empty
        // and are not taken over from the current choice.
        chosen = {kAviVideoCompressorType,
                  state.fccHandler != 0 ? static_cast<uint32_t>(state.fccHandler) : kAviNoCompression,
                  static_cast<uint32_t>(state.lKey), static_cast<uint32_t>(state.lDataRate),
                  static_cast<uint32_t>(state.lQ)};
    }
    // Also needed after a cancelled dialog, and placed after the values have been read out of the
    // state.
    vfw->ICCompressorFree(&state);
    return chosen;
}

std::unique_ptr<PictureCanvas> PictureCanvas::Open(const AviPictureShape& shape)
{
    auto canvas = std::make_unique<DibCanvas>(shape);
    return canvas->Prepare() ? std::move(canvas) : nullptr;
}

} // namespace korvane
