// The public functions: they check their arguments, keep the channel alive for the call and let no exception out.
#include "avsync/avsync.h"

#include "avsync/channel.h"
#include "avsync/channel_list.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

namespace korvane {
namespace {

template <typename Body>
Result WithChannel(HAvSyncChannel handle, Body body, Result withoutChannel = kErrNullArgument)
{
    const ChannelUse channel{handle};
    return channel ? CatchOutOfMemory([&] { return body(*channel); }) : withoutChannel;
}

template <typename Pointer>
Pointer As(intptr_t value)
{
    return reinterpret_cast<Pointer>(value);
}

std::span<uint8_t> AsBuffer(intptr_t size, intptr_t address)
{
    return address ? std::span{As<uint8_t*>(address), static_cast<size_t>(std::max<intptr_t>(size, 0))}
                   : std::span<uint8_t>{};
}

// Accepted, and nothing follows.
bool IsPlaceholder(EAvSyncChannelOption option)
{
    using enum EAvSyncChannelOption;
    return option == RecorderWord || option == NotifyWord || option == VideoWord;
}

// The record for an option by number; nothing for an unknown one, nor for one that is not set.
std::optional<AvSyncChannelOption> NumberedChannelOption(EAvSyncChannelOption option, intptr_t value, intptr_t value2)
{
    namespace set = channel_option;
    using enum EAvSyncChannelOption;
    const bool on = value != 0;
    const auto number = static_cast<uint32_t>(value);
    const auto pixels = static_cast<int32_t>(value);
    switch (option) {
    case Deblocking: return set::Deblocking{on};
    case Decorations: return set::Decorations{on};
    case Stretch: return set::Stretch{on};
    case Alignment: return set::Alignment{number, static_cast<uint32_t>(value2)};
    case MotionEvents: return set::MotionEvents{on};
    case LeftMargin: return set::LeftMargin{pixels};
    case RightMargin: return set::RightMargin{pixels};
    case TopMargin: return set::TopMargin{pixels};
    case BottomMargin: return set::BottomMargin{pixels};
    case DisplayRects: {
        const auto* rects = As<const TAvSyncDisplayRects*>(value);
        return rects ? std::optional<AvSyncChannelOption>{set::DisplayRects{*rects, static_cast<uint32_t>(value2)}}
                     : std::nullopt;
    }
    case Repaint: return set::Repaint{};
    case MediaMode: return set::MediaMode{static_cast<AvSyncMediaMode>(number)};
    case NotifyVideo: return set::NotifyVideo{on};
    case NotifyAudio: return set::NotifyAudio{on};
    case HookFormat: return set::HookFormat{static_cast<AvSyncImageFormat>(number)};
    case JpegQuality: return set::JpegQuality{number};
    case SecondHook: return set::SecondHook{As<AvSyncHook>(value2), As<void*>(value)};
    case RenderHook: return set::RenderHook{As<AvSyncHook>(value2), As<void*>(value)};
    case PictureBuffer: return set::PictureBuffer{AsBuffer(value, value2)};
    case SoundBuffer: return set::SoundBuffer{AsBuffer(value, value2)};
    case Pause: return set::Pause{on};
    case DisplayPeriod: return set::DisplayPeriod{pixels, value2 != 0};
    case BackgroundFile: return set::BackgroundFile{As<const char*>(value)};
    case BackgroundBitmap: return set::BackgroundBitmap{As<BitmapHandle>(value)};
    case FullQueue: return set::FullQueue{static_cast<AvSyncFullQueue>(number)};
    case OverlayBlocks: return set::OverlayBlocks{on};
    case Flush: return set::Flush{};
    case RefreshLayout: return set::RefreshLayout{};
    case Deinterlace: return set::Deinterlace{on};
    case DeinterlaceSettings: return set::DeinterlaceSettings{number, value2 != 0};
    case Unpaced: return set::Unpaced{on};
    case PlaybackRate: return set::PlaybackRate{number, static_cast<uint32_t>(value2)};
    case AntiTearing: return set::AntiTearing{static_cast<AvSyncAntiTearing>(number)};
    default: return std::nullopt;
    }
}

} // namespace

Result AvSync_Release(HAvSync* engine)
{
    if (!engine)
        return kErrBadArgument;
    if (!*engine)
        return kErrNullArgument;
    delete std::exchange(*engine, nullptr);
    return kOk;
}

bool AvSync_HasSoundDevice(HAvSync engine)
{
    return engine && engine->HasSound();
}

Result AvSync_SetFlags(HAvSync engine, uint32_t flags)
{
    return engine ? CatchOutOfMemory([&] { return engine->SetFlags(flags); }) : kErrNullArgument;
}

Result AvSync_GetFlags(HAvSync engine, uint32_t* flags)
{
    if (!engine || !flags)
        return kErrNullArgument;
    *flags = engine->Flags();
    return kOk;
}

Result AvSync_CreateChannel(HAvSync engine, HAvSyncChannel* channel, const TAvSyncChannelParam& param)
{
    if (channel)
        *channel = nullptr;
    if (!engine || !channel)
        return kErrNullArgument;
    return CatchOutOfMemory([&] { return engine->CreateChannel(param, *channel); });
}

Result AvSync_DeleteChannel(HAvSync engine, HAvSyncChannel* channel)
{
    return engine && channel ? engine->DeleteChannel(std::exchange(*channel, nullptr)) : kErrNullArgument;
}

Result AvSync_StartChannel(HAvSyncChannel channel, uint32_t flags)
{
    return WithChannel(channel, [&](TAvSyncChannel& used) {
        used.Start(flags);
        return kOk;
    });
}

Result AvSync_StopChannel(HAvSyncChannel channel)
{
    return WithChannel(channel, [](TAvSyncChannel& used) {
        used.Stop();
        return kOk;
    });
}

Result AvSync_InputPacket(HAvSyncChannel channel, const TDataPacketInfo* frame)
{
    if (!frame || !frame->packet)
        return kErrNullArgument;
    return AvSync_InputFrame(channel, MediaFrameOf(*frame));
}

Result AvSync_InputFrame(HAvSyncChannel channel, const MediaFrame& frame)
{
    return WithChannel(channel, [&](TAvSyncChannel& used) { return used.Input(frame); });
}

Result AvSync_SetChannelConfig(HAvSyncChannel channel, const TAvSyncChannelConfig& config)
{
    return WithChannel(channel, [&](TAvSyncChannel& used) { return used.Configure(config); });
}

Result AvSync_SetOption(HAvSyncChannel channel, const AvSyncChannelOption& option)
{
    return WithChannel(
        channel, [&](TAvSyncChannel& used) { return used.SetOption(option); }, kErrBadArgument);
}

Result AvSync_GetPresentedTimes(HAvSyncChannel channel, AvSyncPresentedTimes* times)
{
    if (!times)
        return kErrNullArgument;
    return WithChannel(
        channel,
        [&](TAvSyncChannel& used) {
            *times = used.PresentedTimes();
            return kOk;
        },
        kErrBadArgument);
}

Result AvSync_SetOption(HAvSyncChannel channel, EAvSyncChannelOption option, intptr_t value, intptr_t value2)
{
    if (!channel)
        return kErrBadArgument;
    if (option == EAvSyncChannelOption::GetTimes) {
        auto* video = As<uint32_t*>(value);
        auto* audio = As<uint32_t*>(value2);
        if (!video || !audio)
            return kErrNullArgument;
        AvSyncPresentedTimes times;
        const Result result = AvSync_GetPresentedTimes(channel, &times);
        if (result == kOk) {
            *video = times.videoSeconds;
            *audio = times.audioSeconds;
        }
        return result;
    }
    if (IsPlaceholder(option))
        return WithChannel(
            channel, [](TAvSyncChannel&) { return kOk; }, kErrBadArgument);
    const std::optional<AvSyncChannelOption> typed = NumberedChannelOption(option, value, value2);
    return typed ? AvSync_SetOption(channel, *typed) : kErrBadArgument;
}

Result AvSync_GetRenderMode(HAvSyncChannel channel, AvSyncRenderMode* mode)
{
    if (!mode)
        return kErrNullArgument;
    return WithChannel(channel, [&](TAvSyncChannel& used) {
        *mode = used.RenderMode();
        return kOk;
    });
}

Result AvSync_GetSnapshot(HAvSyncChannel channel, TAvSyncPicture* picture, uint32_t mode)
{
    return WithChannel(channel, [&](TAvSyncChannel& used) {
        return picture ? used.Snapshot(*picture, mode, nullptr) : kErrBadArgument;
    });
}

Result AvSync_GetSnapshotRegion(HAvSyncChannel channel, TAvSyncPicture* picture, uint32_t mode,
                                const TAvSyncSnapshotRegion* region)
{
    return WithChannel(channel, [&](TAvSyncChannel& used) {
        return picture && region && region->size == sizeof *region ? used.Snapshot(*picture, mode, region)
                                                                   : kErrBadArgument;
    });
}

Result AvSync_FreeSnapshot(TAvSyncPicture* picture)
{
    if (!picture)
        return kErrNullArgument;
    std::free(std::exchange(picture->data, nullptr));
    return kOk;
}

} // namespace korvane
