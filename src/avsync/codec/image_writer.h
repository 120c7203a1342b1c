// Writes decoded pictures in the formats of snapshots and hooks: raw, BMP or JPEG. It keeps its encoder between
// pictures. One thread at a time may use an object.
#pragma once

#include "avsync/avsync_types.h"
#include "avsync/codec/picture_converter.h"
#include "avsync/picture/mem_ops.h"
#include "avsync/picture/rect.h"
#include "foundation/os/owner.h"

namespace korvane {

// The file and information headers of a BMP file. With `rgb565` they carry its masks.
size_t BmpHeaderBytes(bool rgb565 = false);
void WriteBmpHeaders(ByteSpan out, Size size, int bitsPerPixel, bool rgb565 = false);

// The release for an encoder of the JPEG row, which registration fills once and no library lies over. It has nobody
// to tell of a failure.
void CloseJpegEncoder(HJPEGEncoder encoder);

class ImageWriter {
public:
    ImageWriter() = default;

    // Exact, except for JPEG. A format without a name is written as Iyuv.
    static size_t MostBytes(AvSyncImageFormat format, Size size);

    // Fails with kAvSyncErrBufferTooSmall, kAvSyncErrNoDecoder (for the encoder), kAvSyncErrCodecFailed,
    // kAvSyncErrDecode or kErrOutOfMemory.
    Result Write(const YuvPicture& picture, AvSyncImageFormat format, uint32_t jpegQuality, ByteSpan out,
                 size_t& written);

private:
    Result WriteJpeg(YuvPicture picture, uint32_t quality, ByteSpan out, size_t& written);
    Result OpenEncoder(const YuvPicture& picture);

    PictureConverter converter_;
    MemBlock reduced_;
    Owner<HJPEGEncoder, CloseJpegEncoder> encoder_;
    Size encoderSize_;
    int encoderPitch_ = 0;
};

} // namespace korvane
