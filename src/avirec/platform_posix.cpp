// Natively, pictures are recorded uncompressed at their own size, and sound as PCM.
#include "avirec/platform.h"

namespace korvane {

bool PictureCompressor::IsInstalled(const AviCompressor&)
{
    return false;
}

std::unique_ptr<PictureCompressor> PictureCompressor::Open(const AviCompressor&, const AviPictureShape&, uint32_t)
{
    return nullptr;
}

// An empty result is also what a cancelled dialog gives, so a caller cannot tell the two apart.
std::optional<AviCompressor> PictureCompressor::Choose(HWND__*, const char*, const AviPictureShape&,
                                                       const AviCompressor&)
{
    return std::nullopt;
}

std::unique_ptr<SoundConverter> SoundConverter::Open(const AviAudioFormat&, const AviAudioFormat&)
{
    return nullptr;
}

std::optional<AviAudioFormat> SoundConverter::Choose(HWND__*, const char*, const AviAudioFormat&, const AviAudioFormat&)
{
    return std::nullopt;
}

// Without a canvas, AviRecSession::Render fails with kAviRecErrVideoStream for a picture whose
// shape differs from the file's, or when the owner draws.
std::unique_ptr<PictureCanvas> PictureCanvas::Open(const AviPictureShape&)
{
    return nullptr;
}

} // namespace korvane
