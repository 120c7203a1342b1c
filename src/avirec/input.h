// Checks what the recorder is given, and brings it into the form that the writer takes.
// One thread at a time may use an object; what it returns lasts until its next call.
#pragma once

#include "avirec/avirec_types.h"
#include "avirec/resampler.h"

#include <optional>

namespace korvane {

bool IsRecordableSize(uint32_t width, uint32_t height);
bool IsRecordableSound(const AviPcmShape& shape);

struct DibPicture {
    AviPictureShape shape;
    ByteView pixels;
};

class PictureInput {
public:
    // Nothing when the data does not fit the picture's size at any depth.
    std::optional<DibPicture> Read(const AviRecMedia& picture);

private:
    std::vector<uint8_t> padded_;
};

class SoundInput {
public:
    // Nothing for a codec that is not decoded, or an impossible rate or channel count.
    static std::optional<AviPcmShape> ShapeOf(const AviRecMedia& block);

    std::span<const int16_t> Convert(ByteView pcm, const AviPcmShape& from, const AviPcmShape& to);

private:
    std::optional<Resampler> resampler_;
    std::vector<int16_t> samples_, resampled_;
};

} // namespace korvane
