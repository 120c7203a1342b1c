#include "avsync/channel.h"
#include "foundation/file/file.h"

namespace korvane {
namespace {

constexpr size_t kLargestBackgroundFile = 32 << 20;

template <typename Pointer>
Pointer As(intptr_t value)
{
    return reinterpret_cast<Pointer>(value);
}

ByteSpan AsBuffer(intptr_t size, intptr_t address)
{
    return address ? ByteSpan{As<uint8_t*>(address), static_cast<size_t>(std::max<intptr_t>(size, 0))} : ByteSpan{};
}

bool ChangesLook(EAvSyncChannelOption option)
{
    using enum EAvSyncChannelOption;
    for (const auto each : {Decorations, Stretch, Alignment, LeftMargin, RightMargin, TopMargin, BottomMargin,
                            DisplayRects, Repaint, RefreshLayout}) {
        if (option == each)
            return true;
    }
    return false;
}

// Copies where the area is, but not its insets.
bool CopyPlace(const TAvSyncViewArea& from, TAvSyncViewArea& to)
{
    if (from.isWindow ? !from.window : (from.left | from.top | from.right | from.bottom) == 0)
        return false;
    to = {from.isWindow, from.window, from.left, from.top, from.right, from.bottom, to.insets};
    return true;
}

std::shared_ptr<StillPicture> ReadJpegFile(const char* path)
{
    std::vector<uint8_t> file;
    PictureDecoder decoder;
    if (ReadWholeFile(path, file, kLargestBackgroundFile) != FileStatus::Ok ||
        decoder.Decode(kCodecJpeg, true, file, {.anySize = true}) != kOk)
        return nullptr;
    auto picture = std::make_shared<StillPicture>(Size{decoder.Picture().width, decoder.Picture().height});
    return decoder.Converter().Convert(decoder.Picture(), picture->Pixels()) == kOk ? picture : nullptr;
}

} // namespace

Result TAvSyncChannel::Configure(const TAvSyncChannelConfig& config)
{
    const auto wants = [&](uint32_t bits) { return (config.mask & bits) != 0; };
    if (wants(kAvSyncConfigBlank)) {
        const Lock lock{lock_};
        state_ = PlayState::Blank;
        RequestRepaint();
    }
    if (const Result result = wants(kAvSyncConfigMediaMode) ? SetMediaMode(config.mediaMode, false) : kOk;
        Failed(result))
        return result;
    if (wants(kAvSyncConfigWindow | kAvSyncConfigReleaseWindow)) {
        view_->SetWindow(wants(kAvSyncConfigWindow) ? config.window : nullptr);
        RequestRepaint();
    }
    if (audio_ && wants(kAvSyncConfigAudioOn))
        audio_->SetOutput(config.audioOn);
    if (audio_ && wants(kAvSyncConfigVolume) && Failed(audio_->SetVolume(config.volume)))
        return kFailed;

    const Lock lock{lock_};
    if (wants(kAvSyncConfigBarePicture)) {
        options_.style.bare = config.barePicture;
        RequestRepaint();
    }
    if (wants(kAvSyncConfigDisplayOn))
        options_.displayOn = config.displayOn;
    if (wants(kAvSyncConfigMotionFrames))
        options_.motionFrames = config.motionFrames;
    if (wants(kAvSyncConfigAlertColor))
        options_.alertColor = config.alertColor;
    if (wants(kAvSyncConfigNormalColor))
        options_.normalColor = config.normalColor;
    return kOk;
}

// The configuration may set the mode only before the first frame; the option sets it at any time.
Result TAvSyncChannel::SetMediaMode(EAvSyncMediaMode mode, bool evenWhenFed)
{
    if (mode > EAvSyncMediaMode::VideoOwnClock)
        return kErrBadArgument;
    // Only a mode with sound looks for the device, and not under the lock, since opening it may take a while.
    const bool withSound = mode == EAvSyncMediaMode::Audio || mode == EAvSyncMediaMode::AudioVideo;
    const bool heard = withSound && audio_ && engine_.HasSound();
    // A channel that has not been fed since its start or stop has no decoder running and no player to close.
    const Lock lock{lock_};
    if (fed_ && !evenWhenFed)
        return kAvSyncErrModeRefused;
    mode_ = !heard && mode == EAvSyncMediaMode::AudioVideo ? EAvSyncMediaMode::Video : mode;
    return !heard && mode == EAvSyncMediaMode::Audio ? kAvSyncErrModeRefused : kOk;
}

Result TAvSyncChannel::SetOption(EAvSyncChannelOption option, intptr_t value, intptr_t value2)
{
    switch (option) {
    case EAvSyncChannelOption::BackgroundBitmap:
        return SetBackground(value ? engine_.Screens().ReadBitmap(As<BitmapHandle>(value)) : nullptr, value != 0);
    case EAvSyncChannelOption::BackgroundFile: {
        const char* path = As<const char*>(value);
        if (!path || !*path)
            return SetBackground(nullptr, false);
        const std::shared_ptr<StillPicture> bitmap = engine_.Screens().ReadBitmapFile(path);
        return SetBackground(bitmap ? bitmap : ReadJpegFile(path), true);
    }
    case EAvSyncChannelOption::MediaMode: return SetMediaMode(static_cast<EAvSyncMediaMode>(value), true);
    case EAvSyncChannelOption::PlaybackRate:
        if (audio_)
            audio_->SetRate(static_cast<uint32_t>(value), static_cast<uint32_t>(value2));
        return kOk;
    case EAvSyncChannelOption::Flush: {
        if (audio_)
            audio_->Flush();
        const Lock lock{lock_};
        FlushVideo();
        return kOk;
    }
    default: break;
    }
    const Lock lock{lock_};
    const Result result = SetStoredOption(option, value, value2);
    if (ChangesLook(option))
        RequestRepaint();
    return result;
}

// Under the channel lock.
Result TAvSyncChannel::SetStoredOption(EAvSyncChannelOption option, intptr_t value, intptr_t value2)
{
    using enum EAvSyncChannelOption;
    ViewStyle& style = options_.style;
    ChannelCallbacks& callbacks = options_.callbacks;
    const bool on = value != 0;
    const auto number = static_cast<uint32_t>(value);
    const auto pixels = static_cast<int32_t>(value);

    switch (option) {
    case Decorations: style.decorations = on; break;
    case Stretch: style.stretch = on; break;
    case Alignment:
        style.alignment =
            (value & (kAvSyncAlignLeft | kAvSyncAlignRight)) | (value2 & (kAvSyncAlignTop | kAvSyncAlignBottom));
        break;
    case LeftMargin: style.margins.left = pixels; break;
    case RightMargin: style.margins.right = pixels; break;
    case TopMargin: style.margins.top = pixels; break;
    case BottomMargin: style.margins.bottom = pixels; break;
    case DisplayRects: return SetDisplayRects(As<const TAvSyncDisplayRects*>(value), static_cast<uint32_t>(value2));
    case OverlayBlocks: style.overlayBlocks = on; break;
    case AntiTearing: style.antiTearing = static_cast<EAvSyncAntiTearing>(number); break;

    case MotionEvents: options_.motionEvents = on; break;
    case NotifyVideo: callbacks.notifyVideo = on; break;
    case NotifyAudio: callbacks.notifyAudio = on; break;
    case HookFormat: options_.hookFormat = static_cast<EAvSyncImageFormat>(number); break;
    case JpegQuality: options_.jpegQuality = on ? number : kDefaultJpegQuality; break;
    case RenderHook: callbacks.renderHook = {As<AvSyncHook>(value2), As<void*>(value)}; break;
    case SecondHook: callbacks.secondHook = {As<AvSyncHook>(value2), As<void*>(value)}; break;
    case PictureBuffer: callbacks.pictureBuffer = AsBuffer(value, value2); break;
    case SoundBuffer: callbacks.soundBuffer = AsBuffer(value, value2); break;

    case Deblocking: options_.decode.deblocking = on; break;
    case Deinterlace: options_.decode.deinterlace = on; break;
    case DeinterlaceSettings:
        if (number > static_cast<uint32_t>(EDeinterlaceMethod::MotionAdaptive))
            return kErrBadArgument;
        options_.decode.method = on ? static_cast<EDeinterlaceMethod>(number) : DecodeSettings{}.method;
        options_.decode.fieldOrder = value2 != 0;
        break;

    case Pause: SetPaused(on); break;
    case Unpaced: options_.unpaced = on; break;
    case DisplayPeriod:
        options_.displayPeriod = std::max(pixels, 1);
        options_.periodHoldsHook = value2 != 0;
        break;
    case FullQueue: {
        const auto policy = static_cast<EAvSyncFullQueue>(number);
        options_.fullQueue = policy <= EAvSyncFullQueue::Flush ? policy : EAvSyncFullQueue::Refuse;
        break;
    }
    case GetTimes:
        if (!value || !value2)
            return kErrNullArgument;
        *As<uint32_t*>(value) = mode_ == EAvSyncMediaMode::Audio ? 0 : clock_.VideoSeconds();
        *As<uint32_t*>(value2) = mode_ == EAvSyncMediaMode::Video ? 0 : clock_.SoundSeconds();
        break;

    case Repaint:
    case RefreshLayout:
    case NotifyWord:
    case VideoWord:
    case RecorderWord: break;
    default: return kErrBadArgument;
    }
    return kOk;
}

Result TAvSyncChannel::SetDisplayRects(const TAvSyncDisplayRects* rects, uint32_t mask)
{
    if (!rects)
        return kErrBadArgument;
    TAvSyncDisplayRects& kept = options_.style.rects;
    if (mask & kAvSyncRectsNavigator && !CopyPlace(rects->navigator, kept.navigator))
        return kErrBadArgument;
    if (mask & kAvSyncRectsNavigatorInsets)
        kept.navigator.insets = rects->navigator.insets;
    if (mask & kAvSyncRectsMarker && !CopyPlace(rects->marker, kept.marker))
        return kErrBadArgument;
    if (mask & kAvSyncRectsMarkerInsets)
        kept.marker.insets = rects->marker.insets;
    if (mask & kAvSyncRectsZoom)
        kept.zoom = rects->zoom;
    if (mask & kAvSyncRectsMirror)
        kept.mirror = rects->mirror;
    return kOk;
}

// A picture that was wanted but could not be read leaves the old one in place.
Result TAvSyncChannel::SetBackground(std::shared_ptr<const StillPicture> picture, bool wanted)
{
    if (wanted && !picture)
        return kFailed;
    if (picture)
        picture = engine_.ShareBackground(std::move(picture));
    const Lock lock{lock_};
    options_.background.swap(picture);
    RequestRepaint();
    return kOk;
}

void TAvSyncChannel::SetPaused(bool paused)
{
    state_ = paused ? PlayState::Paused : PlayState::Presenting;
    if (!paused)
        return RequestRepaint();
    FlushVideo();
    keyFrames_ = 0;
    firstPictureSent_ = false;
}

} // namespace korvane
