#include "avsync/codec/image_writer.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kRgb565Masks[] = {0xF800, 0x07E0, 0x001F};
constexpr uint32_t kBitFieldsCompression = 3;

constexpr size_t kJpegBytesPerPixel = 4;
constexpr size_t kJpegHeaderRoom = 4096;

struct ImageLayout {
    AvSyncImageFormat image;
    PictureFormat pixels;
    bool bmp = false;

    bool Masked() const { return image == AvSyncImageFormat::Bmp565; }
    size_t HeaderBytes() const { return bmp ? BmpHeaderBytes(Masked()) : 0; }
    PixelBuffer Rows(Size size) const
    {
        PixelBuffer rows = PixelBuffer::Packed(pixels, size.width, size.height);
        if (bmp)
            rows.pitch = DibPitch(size.width, 8 * BytesPerPixel(pixels));
        return rows;
    }
};

constexpr ImageLayout kLayouts[] = {
    {AvSyncImageFormat::Iyuv, PictureFormat::Yuv420},
    {AvSyncImageFormat::Yv12, PictureFormat::Yv12},
    {AvSyncImageFormat::Yuy2, PictureFormat::Yuy2},
    {AvSyncImageFormat::Rgb555, PictureFormat::Rgb555},
    {AvSyncImageFormat::Rgb565, PictureFormat::Rgb565},
    {AvSyncImageFormat::Rgb24, PictureFormat::Rgb24},
    {AvSyncImageFormat::Rgb32, PictureFormat::Rgb32},
    {AvSyncImageFormat::Swapped555, PictureFormat::Swapped555},
    {AvSyncImageFormat::Swapped565, PictureFormat::Swapped565},
    {AvSyncImageFormat::Swapped24, PictureFormat::Swapped24},
    {AvSyncImageFormat::Swapped32, PictureFormat::Swapped32},
    {AvSyncImageFormat::Bmp555, PictureFormat::Rgb555, true},
    {AvSyncImageFormat::Bmp565, PictureFormat::Rgb565, true},
    {AvSyncImageFormat::Bmp24, PictureFormat::Rgb24Dib, true},
    {AvSyncImageFormat::Bmp32, PictureFormat::Rgb32, true},
};

const ImageLayout& LayoutOf(AvSyncImageFormat format)
{
    const auto found = std::ranges::find(kLayouts, format, &ImageLayout::image);
    return found == std::end(kLayouts) ? kLayouts[0] : *found;
}

void FinishBmpRows(const PixelBuffer& rows)
{
    const int used = rows.width * BytesPerPixel(rows.format);
    for (int y = 0; y < rows.height; ++y)
        std::fill(rows.Row(y) + used, rows.Row(y) + rows.pitch, uint8_t{0});
    for (int y = 0; rows.format != PictureFormat::Rgb24Dib && y < rows.height / 2; ++y)
        std::swap_ranges(rows.Row(y), rows.Row(y) + used, rows.Row(rows.height - 1 - y));
}

} // namespace

size_t BmpHeaderBytes(bool rgb565)
{
    return kFileHeaderBytes + kInfoHeaderBytes + (rgb565 ? sizeof kRgb565Masks : 0);
}

void WriteBmpHeaders(ByteSpan out, Size size, int bitsPerPixel, bool rgb565)
{
    const auto headerBytes = static_cast<uint32_t>(BmpHeaderBytes(rgb565));
    const uint32_t imageBytes = DibPitch(size.width, bitsPerPixel) * size.height;
    ByteWriter header{out};
    header.Text("BM");
    header.U32LE(headerBytes + imageBytes);
    header.U32LE(0);
    header.U32LE(headerBytes);

    header.U32LE(kInfoHeaderBytes);
    header.U32LE(size.width);
    header.U32LE(size.height);
    header.U16LE(1); // planes
    header.U16LE(static_cast<uint16_t>(bitsPerPixel));
    header.U32LE(rgb565 ? kBitFieldsCompression : 0);
    header.U32LE(imageBytes);
    header.Zeros(kFileHeaderBytes + kInfoHeaderBytes - header.Position());
    for (size_t i = 0; rgb565 && i < std::size(kRgb565Masks); ++i)
        header.U32LE(kRgb565Masks[i]);
}

size_t ImageWriter::MostBytes(AvSyncImageFormat format, Size size)
{
    if (format == AvSyncImageFormat::Jpeg)
        return kJpegBytesPerPixel * size.width * size.height + kJpegHeaderRoom;
    return LayoutOf(format).HeaderBytes() + LayoutOf(format).Rows(size).Bytes();
}

Result ImageWriter::Write(const YuvPicture& picture, AvSyncImageFormat format, uint32_t jpegQuality, ByteSpan out,
                          size_t& written)
{
    const Size size{picture.width, picture.height};
    const size_t mostBytes = MostBytes(format, size);
    if (format == AvSyncImageFormat::Jpeg) {
        const Result result = WriteJpeg(picture, jpegQuality, out, written);
        return result == kAvSyncErrDecode && out.size() < mostBytes ? kAvSyncErrBufferTooSmall : result;
    }
    if (out.size() < mostBytes)
        return kAvSyncErrBufferTooSmall;

    const ImageLayout& layout = LayoutOf(format);
    PixelBuffer rows = layout.Rows(size);
    rows.data = out.data() + layout.HeaderBytes();
    if (const Result result = converter_.Convert(picture, rows); Failed(result))
        return result;
    if (layout.bmp) {
        WriteBmpHeaders(out, size, 8 * BytesPerPixel(layout.pixels), layout.Masked());
        FinishBmpRows(rows);
    }
    written = mostBytes;
    return kOk;
}

Result ImageWriter::WriteJpeg(YuvPicture picture, uint32_t quality, ByteSpan out, size_t& written)
{
    if (picture.format != PictureFormat::Yuv420) {
        PixelBuffer reduced = PixelBuffer::Packed(PictureFormat::Yuv420, picture.width, picture.height);
        if (!reduced_.Reserve(reduced.Bytes()))
            return kErrOutOfMemory;
        reduced.data = reduced_.Data();
        if (const Result result = converter_.Convert(picture, reduced); Failed(result))
            return result;
        picture = reduced.Planes();
    }
    if (const Result result = OpenEncoder(picture); Failed(result))
        return result;

    const TVideoEncoderEntry& entry = Codecs().jpegEncoder;
    const auto& [y, u, v] = picture.planes;
    for (const TJPEGEncOption& option :
         {VideoOption(VideoOptionId::Quality, quality), VideoOption(VideoOptionId::Planes, y, u, v),
          VideoOption(VideoOptionId::Output, out.data(), out.size())}) {
        if (entry.SetOptions(encoder_.get(), &option) != kOk)
            return kAvSyncErrDecode;
    }
    JpegEncFrame frame;
    if (entry.OneFrame(encoder_.get(), &frame) != kOk)
        return kAvSyncErrDecode;
    written = frame.bytesWritten;
    return kOk;
}

Result ImageWriter::OpenEncoder(const YuvPicture& picture)
{
    const Size size{picture.width, picture.height};
    if (encoder_ && encoderSize_ == size && encoderPitch_ == picture.pitch)
        return kOk;
    encoder_.reset();
    if (!Codecs().jpegEncoder.OneFrame)
        return kAvSyncErrNoDecoder;

    TJPEGEncInitOptions options{.inputY = picture.planes[0], .inputU = picture.planes[1], .inputV = picture.planes[2]};
    options.width = size.width;
    options.height = options.inputHeight = size.height;
    options.inputWidth = picture.pitch;
    if (Codecs().jpegEncoder.Initial(encoder_.put(), &options) != kOk)
        return kAvSyncErrCodecFailed;
    encoderSize_ = size;
    encoderPitch_ = picture.pitch;
    return kOk;
}

void CloseJpegEncoder(HJPEGEncoder encoder)
{
    IgnoreResult(Codecs().jpegEncoder.Release(&encoder));
}

} // namespace korvane
