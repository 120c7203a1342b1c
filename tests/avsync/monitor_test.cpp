// A driver with YV12 surfaces, which Wine does not have.
#include "avsync/display/monitor.h"
#include "avsync/picture/raster.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

struct MemorySurface final : Surface {
    MemorySurface(PictureFormat format, Size size) : pixels{PixelBuffer::Packed(format, size.width, size.height)}
    {
        // Rows get 64 bytes more than their pixels need, so code that steps by width instead of
        // pitch lands in the wrong place. The pitch has to grow before Bytes() gives the size, and
        // data is taken after the resize, which may move the bytes.
        pixels.pitch += 64;
        bytes.resize(pixels.Bytes());
        pixels.data = bytes.data();
    }

    Result Lock(PixelBuffer& locked) override
    {
        locked = pixels;
        return kOk;
    }
    void Unlock() override {}
    DcHandle AcquireDc() override { return nullptr; }
    void ReleaseDc(DcHandle) override {}
    Result Restore() override { return kOk; }

    Result Blit(Surface& source, const Placement& placement) override
    {
        // The cast relies on MemoryAdapter making no other kind of surface. Only the first byte of
        // each row is carried over, so pixels further right tell nothing about a blit.
        for (int y = 0; y < placement.target.bottom; ++y)
            *pixels.Row(y) = *static_cast<MemorySurface&>(source).pixels.Row(y);
        return kOk;
    }

    PixelBuffer pixels;
    std::vector<uint8_t> bytes;
};

struct MemoryAdapter final : Adapter {
    AdapterInfo Info() const override { return {{0, 0, 800, 600}, PictureFormat::Rgb32, true, true}; }
    std::unique_ptr<Surface> CreateSurface(PictureFormat format, Size size) override
    {
        return std::make_unique<MemorySurface>(format, size);
    }
    Result Present(Surface&, const Placement&, WindowHandle, bool) override { return kOk; }
    Result Restore() override { return kOk; }
};

TEST(Monitor, LaysPicturesOutAsAYv12SurfaceWantsThem)
{
    Monitor monitor{std::make_unique<MemoryAdapter>(), true};
    ASSERT_EQ(monitor.Prepare(), PictureFormat::Yv12);
    ScratchPicture scratch;
    // The second picture is wider than the 800-pixel screen and comes without a scratch picture;
    // both have to end up in the same layout.
    for (const auto& [size, through] : {std::pair{Size{20, 10}, &scratch}, {Size{2000, 10}, nullptr}}) {
        StillPicture red{size};
        Picture_Fill(red.Pixels(), Rect::Of(size), 0xFF0000);
        ASSERT_EQ(monitor.LoadPicture(red, through, nullptr), kOk);

        const PixelBuffer& surface = static_cast<MemorySurface&>(monitor.PictureSurface()).pixels;
        // V follows the luma rows and U follows V; each takes a quarter of the luma bytes, at half
        // the pitch.
        const uint8_t* second = surface.data + surface.pitch * surface.height;
        const uint8_t* third = second + surface.pitch * surface.height / 4;
        // The fourth chroma sample past the picture in both directions: for 20 x 10, row 5 + 3 = 8
        // and column 10 + 3 = 13. The padding ends there, so the next sample is still 0.
        const int padding = (size.height / 2 + 3) * surface.pitch / 2 + size.width / 2 + 3;
        EXPECT_EQ(surface.Row(size.height + 3)[size.width + 3], 81);
        EXPECT_EQ(second[padding], 239); // V
        EXPECT_EQ(third[padding], 90);
        EXPECT_EQ(third[padding + 1], 0);
    }
}

// A surface made for the largest picture would hold megabytes for every small stream. The first stream's surface is
// exactly its size; a larger stream after it grows the surface in steps.
TEST(Monitor, MakesThePictureSurfaceNoLargerThanThePicturesNeed)
{
    Monitor monitor{std::make_unique<MemoryAdapter>(), false};
    ASSERT_EQ(monitor.Prepare(), PictureFormat::Rgb32);
    // One monitor takes both pictures in this order, since only the second is to grow a surface
    // that already exists.
    for (const auto& [size, exact] : {std::pair{Size{320, 240}, true}, {Size{1280, 720}, false}}) {
        StillPicture picture{size};
        ASSERT_EQ(monitor.LoadPicture(picture, nullptr, nullptr), kOk);
        const PixelBuffer& surface = static_cast<MemorySurface&>(monitor.PictureSurface()).pixels;
        const Size made{surface.width, surface.height};
        EXPECT_TRUE(made.Holds(size));
        EXPECT_TRUE(!exact || made == size);
        EXPECT_LT(surface.width, size.width + 64);
        EXPECT_LT(surface.height, size.height + 64);
    }
}

} // namespace
} // namespace korvane
