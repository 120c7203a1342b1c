#include "avsync/channel.h"
#include "foundation/file/file.h"

namespace korvane {
namespace {

constexpr size_t kLargestBackgroundFile = 32 << 20;

// Copies where the area is, but not its insets.
bool CopyPlace(const AvSyncViewArea& from, AvSyncViewArea& to)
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
        decoder.Decode(CodecId::Jpeg, true, file, {.anySize = true}) != kOk)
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
Result TAvSyncChannel::SetMediaMode(AvSyncMediaMode mode, bool evenWhenFed)
{
    if (mode > AvSyncMediaMode::VideoOwnClock)
        return kErrBadArgument;
    // Only a mode with sound looks for the device, and not under the lock, since opening it may take a while.
    const bool withSound = mode == AvSyncMediaMode::Audio || mode == AvSyncMediaMode::AudioVideo;
    const bool heard = withSound && audio_ && engine_.HasSound();
    // A channel that has not been fed since its start or stop has no decoder running and no player to close.
    const Lock lock{lock_};
    if (fed_ && !evenWhenFed)
        return kAvSyncErrModeRefused;
    mode_ = !heard && mode == AvSyncMediaMode::AudioVideo ? AvSyncMediaMode::Video : mode;
    return !heard && mode == AvSyncMediaMode::Audio ? kAvSyncErrModeRefused : kOk;
}

// One option record each. Those that change only what the channel keeps are set under the channel lock.
class TAvSyncChannel::OptionSetter {
public:
    explicit OptionSetter(TAvSyncChannel& channel) : channel_{channel}, options_{channel.options_} {}

    Result operator()(const channel_option::BackgroundBitmap& option) const
    {
        const BitmapHandle bitmap = option.bitmap;
        return channel_.SetBackground(bitmap ? channel_.engine_.Screens().ReadBitmap(bitmap) : nullptr,
                                      bitmap != nullptr);
    }
    Result operator()(const channel_option::BackgroundFile& option) const
    {
        const char* path = option.path;
        if (!path || !*path)
            return channel_.SetBackground(nullptr, false);
        const std::shared_ptr<StillPicture> bitmap = channel_.engine_.Screens().ReadBitmapFile(path);
        return channel_.SetBackground(bitmap ? bitmap : ReadJpegFile(path), true);
    }
    Result operator()(const channel_option::MediaMode& option) const
    {
        return channel_.SetMediaMode(option.mode, true);
    }
    Result operator()(const channel_option::PlaybackRate& option) const
    {
        if (channel_.audio_)
            channel_.audio_->SetRate(option.numerator, option.denominator);
        return kOk;
    }
    Result operator()(const channel_option::Flush&) const
    {
        if (channel_.audio_)
            channel_.audio_->Flush();
        const Lock lock{channel_.lock_};
        channel_.FlushVideo();
        return kOk;
    }
    Result operator()(const channel_option::Pause& option) const
    {
        const Lock lock{channel_.lock_};
        channel_.SetPaused(option.on);
        return kOk;
    }

    // What the picture looks like: the window is painted again.
    Result operator()(const channel_option::Decorations& option) const { return Look(style().decorations, option.on); }
    Result operator()(const channel_option::Stretch& option) const { return Look(style().stretch, option.on); }
    Result operator()(const channel_option::Alignment& option) const
    {
        return Look(style().alignment, (option.horizontal & (kAvSyncAlignLeft | kAvSyncAlignRight)) |
                                           (option.vertical & (kAvSyncAlignTop | kAvSyncAlignBottom)));
    }
    Result operator()(const channel_option::LeftMargin& option) const
    {
        return Look(style().margins.left, option.pixels);
    }
    Result operator()(const channel_option::RightMargin& option) const
    {
        return Look(style().margins.right, option.pixels);
    }
    Result operator()(const channel_option::TopMargin& option) const
    {
        return Look(style().margins.top, option.pixels);
    }
    Result operator()(const channel_option::BottomMargin& option) const
    {
        return Look(style().margins.bottom, option.pixels);
    }
    Result operator()(const channel_option::DisplayRects& option) const
    {
        const Lock lock{channel_.lock_};
        const Result result = SetDisplayRects(option.rects, option.mask);
        channel_.RequestRepaint();
        return result;
    }
    Result operator()(const channel_option::Repaint&) const { return Repaint(); }
    Result operator()(const channel_option::RefreshLayout&) const { return Repaint(); }

    Result operator()(const channel_option::OverlayBlocks& option) const
    {
        return Keep(style().overlayBlocks, option.on);
    }
    Result operator()(const channel_option::AntiTearing& option) const
    {
        return Keep(style().antiTearing, option.mode);
    }
    Result operator()(const channel_option::MotionEvents& option) const
    {
        return Keep(options_.motionEvents, option.on);
    }
    Result operator()(const channel_option::NotifyVideo& option) const
    {
        return Keep(options_.callbacks.notifyVideo, option.on);
    }
    Result operator()(const channel_option::NotifyAudio& option) const
    {
        return Keep(options_.callbacks.notifyAudio, option.on);
    }
    Result operator()(const channel_option::HookFormat& option) const
    {
        return Keep(options_.hookFormat, option.format);
    }
    Result operator()(const channel_option::JpegQuality& option) const
    {
        return Keep(options_.jpegQuality, option.scale != 0 ? option.scale : kDefaultJpegQuality);
    }
    Result operator()(const channel_option::RenderHook& option) const
    {
        return Keep(options_.callbacks.renderHook, ChannelCallbacks::Hook{option.function, option.context});
    }
    Result operator()(const channel_option::SecondHook& option) const
    {
        return Keep(options_.callbacks.secondHook, ChannelCallbacks::Hook{option.function, option.context});
    }
    Result operator()(const channel_option::PictureBuffer& option) const
    {
        return Keep(options_.callbacks.pictureBuffer, option.buffer);
    }
    Result operator()(const channel_option::SoundBuffer& option) const
    {
        return Keep(options_.callbacks.soundBuffer, option.buffer);
    }
    Result operator()(const channel_option::Deblocking& option) const
    {
        return Keep(options_.decode.deblocking, option.on);
    }
    Result operator()(const channel_option::Deinterlace& option) const
    {
        return Keep(options_.decode.deinterlace, option.on);
    }
    Result operator()(const channel_option::DeinterlaceSettings& option) const
    {
        if (option.method > static_cast<uint32_t>(DeinterlaceMethod::MotionAdaptive))
            return kErrBadArgument;
        const Lock lock{channel_.lock_};
        DecodeSettings& decode = options_.decode;
        decode.method = option.method != 0 ? static_cast<DeinterlaceMethod>(option.method) : DecodeSettings{}.method;
        decode.fieldOrder = option.fieldOrder;
        return kOk;
    }
    Result operator()(const channel_option::Unpaced& option) const { return Keep(options_.unpaced, option.on); }
    Result operator()(const channel_option::DisplayPeriod& option) const
    {
        const Lock lock{channel_.lock_};
        options_.displayPeriod = std::max(option.period, 1);
        options_.periodHoldsHook = option.holdsHook;
        return kOk;
    }
    Result operator()(const channel_option::FullQueue& option) const
    {
        return Keep(options_.fullQueue,
                    option.policy <= AvSyncFullQueue::Flush ? option.policy : AvSyncFullQueue::Refuse);
    }

private:
    ViewStyle& style() const { return options_.style; }

    template <typename Field, typename Value>
    Result Keep(Field& field, const Value& value) const
    {
        const Lock lock{channel_.lock_};
        field = value;
        return kOk;
    }

    template <typename Field, typename Value>
    Result Look(Field& field, const Value& value) const
    {
        const Lock lock{channel_.lock_};
        field = value;
        channel_.RequestRepaint();
        return kOk;
    }

    Result Repaint() const
    {
        const Lock lock{channel_.lock_};
        channel_.RequestRepaint();
        return kOk;
    }

    // Under the channel lock.
    Result SetDisplayRects(const TAvSyncDisplayRects& rects, uint32_t mask) const
    {
        TAvSyncDisplayRects& kept = style().rects;
        if (mask & kAvSyncRectsNavigator && !CopyPlace(rects.navigator, kept.navigator))
            return kErrBadArgument;
        if (mask & kAvSyncRectsNavigatorInsets)
            kept.navigator.insets = rects.navigator.insets;
        if (mask & kAvSyncRectsMarker && !CopyPlace(rects.marker, kept.marker))
            return kErrBadArgument;
        if (mask & kAvSyncRectsMarkerInsets)
            kept.marker.insets = rects.marker.insets;
        if (mask & kAvSyncRectsZoom)
            kept.zoom = rects.zoom;
        if (mask & kAvSyncRectsMirror)
            kept.mirror = rects.mirror;
        return kOk;
    }

    TAvSyncChannel& channel_;
    ChannelOptions& options_;
};

Result TAvSyncChannel::SetOption(const AvSyncChannelOption& option)
{
    return std::visit(OptionSetter{*this}, option);
}

AvSyncPresentedTimes TAvSyncChannel::PresentedTimes() const
{
    const Lock lock{lock_};
    return {.videoSeconds = mode_ == AvSyncMediaMode::Audio ? 0 : clock_.VideoSeconds(),
            .audioSeconds = mode_ == AvSyncMediaMode::Video ? 0 : clock_.SoundSeconds()};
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
