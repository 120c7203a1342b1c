// Colour conversion and line doubling through the picture-processing row. One thread at a time may use an object.
#pragma once

#include "avsync/codec/codec_tables.h"

namespace korvane {

class PictureConverter {
public:
    PictureConverter() = default;
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // Into the top left corner of a target that is at least as large; an Rgb24Dib target is exactly as tall.
    // Failures are kAvSyncErrDecode.
    Result Convert(const YuvPicture& source, const PixelBuffer& target);
    Result DoubleLines(const YuvPicture& source, const YuvPicture& target);

private:
    Result Run(ImgProcessOperation operation, const YuvPicture& source, PictureFormat output, int targetPitch,
               const std::array<uint8_t*, 3>& target);

    TImgProcessEntry entry_;
    HImgProcess handle_ = nullptr;
};

} // namespace korvane
