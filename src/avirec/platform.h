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

    static bool IsInstalled(const TAviCompressor& choice);
    // Null when the compressor does not open, or does not take such pictures.
    static std::unique_ptr<PictureCompressor> Open(const TAviCompressor& choice, const TAviPictureShape& shape,
                                                   uint32_t frameRate);
    // Nothing when the user cancels.
    static std::optional<TAviCompressor> Choose(HWND__* parent, const char* title, const TAviPictureShape& shape,
                                                const TAviCompressor& current);

    virtual ~PictureCompressor() = default;
    // The BITMAPINFO of the compressed frames, with whatever the compressor appends to it.
    virtual ByteView Format() const = 0;
    virtual std::optional<Frame> Compress(ByteView pixels) = 0;
};

class SoundConverter {
public:
    // Null when nothing converts the one into the other.
    static std::unique_ptr<SoundConverter> Open(const TAviAudioFormat& from, const TAviAudioFormat& to);
    // Offers the formats that `from` converts into. Nothing when the user cancels.
    static std::optional<TAviAudioFormat> Choose(HWND__* parent, const char* title, const TAviAudioFormat& from,
                                                 const TAviAudioFormat& current);

    virtual ~SoundConverter() = default;
    // Appends whole blocks to `out`, and keeps the rest for the next call unless this is the `last`.
    virtual bool Convert(ByteView pcm, bool last, std::vector<uint8_t>& out) = 0;
};

// A bottom-up bitmap of 24 bits.
class PictureCanvas {
public:
    // Null without resources.
    static std::unique_ptr<PictureCanvas> Open(const TAviPictureShape& shape);

    virtual ~PictureCanvas() = default;
    // Scales the picture to fill the canvas.
    virtual bool Show(const TAviPictureShape& shape, ByteView pixels) = 0;
    virtual void LetOwnerDraw(const TAviRecParam& owner, uint32_t seconds, bool withLocalTime) = 0;
    virtual ByteView Pixels() = 0;
};

} // namespace korvane
