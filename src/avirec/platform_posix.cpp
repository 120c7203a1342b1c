// Natively, pictures are recorded uncompressed at their own size, and sound as PCM.
#include "avirec/platform.h"

namespace korvane {

bool PictureCompressor::IsInstalled(const TAviCompressor&)
{
    return false;
}

std::unique_ptr<PictureCompressor> PictureCompressor::Open(const TAviCompressor&, const TAviPictureShape&, uint32_t)
{
    return nullptr;
}

std::optional<TAviCompressor> PictureCompressor::Choose(HWND__*, const char*, const TAviPictureShape&,
                                                        const TAviCompressor&)
{
    return std::nullopt;
}

std::unique_ptr<SoundConverter> SoundConverter::Open(const TAviAudioFormat&, const TAviAudioFormat&)
{
    return nullptr;
}

std::optional<TAviAudioFormat> SoundConverter::Choose(HWND__*, const char*, const TAviAudioFormat&,
                                                      const TAviAudioFormat&)
{
    return std::nullopt;
}

std::unique_ptr<PictureCanvas> PictureCanvas::Open(const TAviPictureShape&)
{
    return nullptr;
}

} // namespace korvane
