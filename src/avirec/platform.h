// What the recorder takes from Windows: installed video compressors (ICM), audio conversion (ACM), their dialogs, and a
// bitmap to draw on. The native build has none of them. One thread at a time may use an object.
#pragma once

#include "avirec/avirec_types.h"

#include <memory>
#include <optional>
#include <vector>

namespace korvane {

class PictureCompressor {
public:
    struct Frame {
        ByteView data; // until the next call
        bool keyFrame = true;
    };

    static bool IsInstalled(const AviCompressor& choice);
    // Null when the compressor does not open, or does not take such pictures.
    static std::unique_ptr<PictureCompressor> Open(const AviCompressor& choice, const AviPictureShape& shape,
                                                   uint32_t frameRate);
    // Nothing when the user cancels.
    static std::optional<AviCompressor> Choose(HWND__* parent, const char* title, const AviPictureShape& shape,
                                               const AviCompressor& current);

    virtual ~PictureCompressor() = default;
    // The BITMAPINFO of the compressed frames, with whatever the compressor appends to it.
    virtual ByteView Format() const = 0;
    virtual std::optional<Frame> Compress(ByteView pixels) = 0;
};

class SoundConverter {
public:
    // Null when nothing converts the one into the other.
    static std::unique_ptr<SoundConverter> Open(const AviAudioFormat& from, const AviAudioFormat& to);
    // Offers the formats that `from` converts into. Nothing when the user cancels.
    static std::optional<AviAudioFormat> Choose(HWND__* parent, const char* title, const AviAudioFormat& from,
                                                const AviAudioFormat& current);

    virtual ~SoundConverter() = default;
    // Appends whole blocks to `out`, and keeps the rest for the next call unless this is the `last`.
    virtual bool Convert(ByteView pcm, bool last, std::vector<uint8_t>& out) = 0;
};

// A bottom-up bitmap of 24 bits.
class PictureCanvas {
public:
    // Null without resources.
    static std::unique_ptr<PictureCanvas> Open(const AviPictureShape& shape);

    virtual ~PictureCanvas() = default;
    // Scales the picture to fill the canvas.
    virtual bool Show(const AviPictureShape& shape, ByteView pixels) = 0;
    virtual void LetOwnerDraw(const TAviRecParam& owner, uint32_t seconds, bool withLocalTime) = 0;
    virtual ByteView Pixels() = 0;
};

} // namespace korvane
