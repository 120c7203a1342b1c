#include "avsync/channel.h"

#include "foundation/os/owner.h"

#include <algorithm>
#include <cstdlib>

namespace korvane {
namespace {

constexpr uint32_t kKindMask = 0xFFFF & ~kAvSyncSnapshotCallerBuffer;
constexpr int kFormatShift = 16;

bool FitsEvenly(const TAvSyncSnapshotRegion& region, const YuvPicture& picture)
{
    return region.x >= 0 && region.y >= 0 && region.width > 0 && region.height > 0 &&
           region.width <= picture.width - region.x && region.height <= picture.height - region.y &&
           (region.x | region.y | region.width | region.height) % 2 == 0;
}

void FreeBlock(uint8_t* block)
{
    std::free(block);
}

} // namespace

// Where a snapshot is written: the caller's buffer, or a new one that becomes the caller's on success. New ones come
// from the C runtime and never from an optional library, which may be unloaded before they are freed.
class TAvSyncChannel::SnapshotBuffer {
public:
    SnapshotBuffer(TAvSyncPicture& picture, bool callers) : picture_{picture}, callers_{callers} {}

    // `write` gets the room, and reports the bytes that it used.
    template <typename Writer>
    Result Fill(Size size, size_t mostBytes, Writer write)
    {
        if (const Result result = Reserve(mostBytes); Failed(result))
            return result;
        size_t written = 0;
        const Result result = write(room_, written);
        return Failed(result) ? result : Finish(size, written);
    }

    Result Reserve(size_t mostBytes)
    {
        if (!callers_)
            allocated_.reset(static_cast<uint8_t*>(std::calloc(mostBytes + 1, 1)));
        if (!callers_ && !allocated_)
            return kErrOutOfMemory;
        room_ = callers_ ? ByteSpan{picture_.data, picture_.size} : ByteSpan{allocated_.get(), mostBytes};
        return kOk;
    }

    ByteSpan Room() const { return room_; }

    Result Finish(Size size, size_t written)
    {
        picture_ = {static_cast<uint32_t>(written), static_cast<uint32_t>(size.width),
                    static_cast<uint32_t>(size.height), room_.data()};
        allocated_.release(); // the caller's now
        return kOk;
    }

private:
    TAvSyncPicture& picture_;
    const bool callers_;
    Owner<uint8_t*, FreeBlock> allocated_;
    ByteSpan room_;
};

Result TAvSyncChannel::Snapshot(TAvSyncPicture& picture, uint32_t mode, const TAvSyncSnapshotRegion* region)
{
    const auto kind = static_cast<AvSyncSnapshotKind>(mode & kKindMask);
    auto format = static_cast<AvSyncImageFormat>(mode >> kFormatShift);
    if (region && format != AvSyncImageFormat::Jpeg && format != AvSyncImageFormat::Iyuv)
        return kAvSyncErrModeRefused;
    const bool callersBuffer = !region && (mode & kAvSyncSnapshotCallerBuffer);
    if (callersBuffer && !picture.data)
        return kErrBadArgument;
    SnapshotBuffer buffer{picture, callersBuffer};
    const uint32_t quality = Options().jpegQuality;

    std::unique_lock lock{decodeLock_};
    if (pictureSerial_ == 0)
        return kFailed;
    if (region)
        return SnapshotRegion(buffer, format, quality, *region);
    if (kind == AvSyncSnapshotKind::Window) {
        lock.unlock();
        return SnapshotWindow(buffer);
    }
    const Size size{decoder_.Picture().width, decoder_.Picture().height};
    if (kind == AvSyncSnapshotKind::AsReceived) {
        return buffer.Fill(size, current_->header.payloadLength,
                           [&](ByteSpan out, size_t& written) { return CopyReceivedFrame(out, written); });
    }
    if (kind == AvSyncSnapshotKind::Bmp24)
        format = AvSyncImageFormat::Bmp24;
    return buffer.Fill(size, MostImageBytes(format),
                       [&](ByteSpan out, size_t& written) { return WriteImage(format, quality, out, written); });
}

Result TAvSyncChannel::SnapshotRegion(SnapshotBuffer& buffer, AvSyncImageFormat format, uint32_t quality,
                                      const TAvSyncSnapshotRegion& region)
{
    if (!FitsEvenly(region, decoder_.Picture()))
        return kErrBadArgument;
    const Size size{region.width, region.height};
    const YuvPicture part = decoder_.Picture().Crop(region.x, region.y, region.width, region.height);
    return buffer.Fill(size, ImageWriter::MostBytes(format, size), [&](ByteSpan out, size_t& written) {
        return imageWriter_.Write(part, format, quality, out, written);
    });
}

Result TAvSyncChannel::SnapshotWindow(SnapshotBuffer& buffer)
{
    Size copied;
    size_t fileBytes = 0;
    const Result result = view_->CopyWindow([&](Size size, int bitsPerPixel, uint8_t*& rows) {
        copied = size;
        fileBytes = BmpHeaderBytes() + static_cast<size_t>(DibPitch(size.width, bitsPerPixel)) * size.height;
        if (const Result reserved = buffer.Reserve(fileBytes); Failed(reserved))
            return reserved;
        if (buffer.Room().size() < fileBytes)
            return kAvSyncErrBufferTooSmall;
        WriteBmpHeaders(buffer.Room(), size, bitsPerPixel);
        rows = buffer.Room().data() + BmpHeaderBytes();
        return kOk;
    });
    return Failed(result) ? result : buffer.Finish(copied, fileBytes);
}

size_t TAvSyncChannel::MostImageBytes(AvSyncImageFormat format) const
{
    // Room for any picture of this size even when a received JPEG will do, so that a hook's buffer settles at once.
    const size_t converted = ImageWriter::MostBytes(format, {decoder_.Picture().width, decoder_.Picture().height});
    return std::max<size_t>(converted, format == AvSyncImageFormat::Jpeg ? current_->header.payloadLength : 0);
}

Result TAvSyncChannel::WriteImage(AvSyncImageFormat format, uint32_t quality, ByteSpan out, size_t& written)
{
    if (format == AvSyncImageFormat::Jpeg && ShowsReceivedJpeg())
        return CopyReceivedFrame(out, written);
    return imageWriter_.Write(decoder_.Picture(), format, quality, out, written);
}

Result TAvSyncChannel::CopyReceivedFrame(ByteSpan out, size_t& written) const
{
    const ByteView frame = current_->Payload();
    if (frame.size() > out.size())
        return kAvSyncErrBufferTooSmall;
    std::copy_n(frame.data(), frame.size(), out.data());
    written = frame.size();
    return kOk;
}

} // namespace korvane
