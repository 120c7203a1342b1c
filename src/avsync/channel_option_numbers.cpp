// The numbered channel options: each number becomes its typed record, which the typed AvSync_SetOption sets.
#include "avsync/channel_option_numbers.h"

#include "avsync/channel_list.h"

#include <algorithm>

namespace korvane {
namespace {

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

} // namespace

std::optional<AvSyncChannelOption> AvSyncChannelOptionFromNumber(EAvSyncChannelOption option, intptr_t value,
                                                                 intptr_t value2)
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
        return ChannelUse{channel} ? kOk : kErrBadArgument;
    const std::optional<AvSyncChannelOption> typed = AvSyncChannelOptionFromNumber(option, value, value2);
    return typed ? AvSync_SetOption(channel, *typed) : kErrBadArgument;
}

} // namespace korvane
