// What the engine asks of the screen. A Display serves one engine, and a View one channel's window.
//
// The engine decides what a window shows and describes it as a Scene; the display decides how to draw it. Any thread
// may call; the display lock, which is inside, serialises painting and everything that changes its means.
#pragma once

#include "avsync/avsync_types.h"
#include "avsync/picture/picture.h"
#include "avsync/picture/rect.h"

#include <functional>
#include <memory>
#include <vector>

namespace korvane {

// A picture that can be written in any display format.
class PictureSource {
public:
    virtual Size Extent() const = 0;
    // Differs between any two pictures of the process, so that a buffer can remember what it holds. Never 0.
    virtual uint64_t Serial() const = 0;
    // Writes the picture into the top left corner of a target that is at least as large.
    virtual Result WriteTo(const PixelBuffer& target) const = 0;

    static uint64_t NextSerial();

protected:
    ~PictureSource() = default;
};

// A channel's background picture.
class StillPicture final : public PictureSource {
public:
    explicit StillPicture(Size size);

    PixelBuffer Pixels() { return PixelBuffer::Packed(PictureFormat::Rgb32, size_.width, size_.height, bytes_.data()); }
    bool LooksLike(const StillPicture& other) const { return size_ == other.size_ && bytes_ == other.bytes_; }

    Size Extent() const override { return size_; }
    uint64_t Serial() const override { return serial_; }
    Result WriteTo(const PixelBuffer& target) const override;

private:
    Size size_;
    std::vector<uint8_t> bytes_;
    uint64_t serial_ = NextSerial();
};

// A channel's options, as far as they shape its window.
struct ViewStyle {
    AvSyncInsets margins{};
    AvSyncInsets borders{};
    bool borderMode = false;
    bool bare = false;
    bool decorations = false;
    bool stretch = true;
    bool overlayBlocks = false;
    uint32_t alignment = 0;
    TAvSyncDisplayRects rects{};
    AvSyncAntiTearing antiTearing = AvSyncAntiTearing::Off;
    AvSyncDrawCallback onDraw = nullptr;
    void* drawContext = nullptr;
};

struct MotionFrames {
    struct Frame {
        Rect rect;          // empty when there is nothing to draw
        uint32_t color = 0; // an overlay colour
    };
    Size reference; // the picture size that the rectangles are measured in
    std::array<Frame, 3> frames{};
};

enum class SceneKind { Blank, Connecting, AudioOnly, Picture };

struct Scene {
    SceneKind kind = SceneKind::Blank;
    ViewStyle style;
    const PictureSource* picture = nullptr; // of a Picture scene
    MotionFrames motion;
    uint32_t seconds = 0; // the stream's time, or 0
    uint32_t counter = 0;
    bool buffering = false;
    bool damaged = false; // nothing in the window can be relied on, not even its margins
};

class View {
public:
    virtual ~View() = default;

    // Null lets go of the window.
    virtual void SetWindow(WindowHandle window) = 0;
    // kAvSyncErrNoTarget while the desktop is out of reach.
    virtual Result Paint(const Scene& scene) = 0;
    virtual AvSyncRenderMode RenderMode() const = 0;

    // Tells `place` the size and depth of the window's contents, and writes bitmap rows to the address it gives back.
    using RowPlacer = std::function<Result(Size size, int bitsPerPixel, uint8_t*& rows)>;
    virtual Result CopyWindow(const RowPlacer& place) = 0;
};

class Display {
public:
    virtual ~Display() = default;

    // `requestRepaint` is called, on the window's thread, when the window needs painting.
    virtual Result CreateView(WindowHandle window, std::function<void()> requestRepaint,
                              std::unique_ptr<View>& view) = 0;

    // Takes over the engine's flags. A failure leaves the old ones in force.
    virtual Result SetFlags(uint32_t flags) = 0;
    // Whether the display has given DirectDraw up for good.
    virtual bool GdiOnly() const = 0;

    // Follows changes of the desktop; the engine's first render thread, and only that one, calls it on every pass. True
    // when all windows need painting.
    virtual bool Watch(uint32_t nowMs) = 0;

    // Null for what is not a bitmap of a usable size.
    virtual std::shared_ptr<StillPicture> ReadBitmap(BitmapHandle bitmap) = 0;
    virtual std::shared_ptr<StillPicture> ReadBitmapFile(const char* path) = 0;
};

} // namespace korvane
