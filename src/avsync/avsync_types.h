// The media engine's handles, result codes, flags, options and records. See avsync.h for the functions and threads.
#pragma once

#include "foundation/base/result.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <span>
#include <variant>

// The types behind HWND, HDC and HBITMAP, so that this header needs no Windows header.
struct HWND__;
struct HDC__;
struct HBITMAP__;

namespace korvane {

struct FrameHeader;

// A capture time, as frames carry it; 0 seconds for none.
struct MediaTime {
    uint32_t seconds = 0;
    uint32_t milliseconds = 0;

    MediaTime After(uint32_t ms) const { return {seconds + (milliseconds + ms) / 1000, (milliseconds + ms) % 1000}; }
    int64_t MsSince(MediaTime earlier) const
    {
        return (int64_t{seconds} - earlier.seconds) * 1000 + milliseconds - earlier.milliseconds;
    }
};

using WindowHandle = HWND__*;
using DcHandle = HDC__*;
using BitmapHandle = HBITMAP__*;

using HAvSync = struct TAvSyncEngine*;
using HAvSyncChannel = struct TAvSyncChannel*;

inline constexpr uint32_t kAvSyncVersion = 0x36000404;
inline constexpr int kAvSyncMaxChannels = 128;
inline constexpr uint32_t kAvSyncFullVolume = 5000; // hundredths of a decibel above -50 dB; 0 is silence

inline constexpr Result kAvSyncIncompletePicture = ResultCode(0x00060106);
inline constexpr Result kAvSyncErrRenderThread = ResultCode(0x80060101);
inline constexpr Result kAvSyncErrDisplayStart = ResultCode(0x80060103);
inline constexpr Result kAvSyncErrDirectDrawOpen = ResultCode(0x80060105);
inline constexpr Result kAvSyncErrSurface = ResultCode(0x80060106);
inline constexpr Result kAvSyncErrUnknownMedia = ResultCode(0x80060107);
inline constexpr Result kAvSyncErrTooManyChannels = ResultCode(0x80060108);
inline constexpr Result kAvSyncErrMediaRefused = ResultCode(0x8006010A);
inline constexpr Result kAvSyncErrQueueFull = ResultCode(0x8006010C);
inline constexpr Result kAvSyncErrCodecFailed = ResultCode(0x8006010F);
inline constexpr Result kAvSyncErrNoDisplay = ResultCode(0x80060111);
inline constexpr Result kAvSyncErrNoMediaMode = ResultCode(0x80060112);
inline constexpr Result kAvSyncErrModeRefused = ResultCode(0x80060113);
inline constexpr Result kAvSyncErrDirectDrawRequired = ResultCode(0x80060115);
inline constexpr Result kAvSyncErrDesktopFormat = ResultCode(0x80060116);
inline constexpr Result kAvSyncErrSurfaceRebuild = ResultCode(0x80060118);
inline constexpr Result kAvSyncErrNotStarted = ResultCode(0x8006011B);
inline constexpr Result kAvSyncErrNoDecoder = ResultCode(0x80060123);
inline constexpr Result kAvSyncErrBufferTooSmall = ResultCode(0x80060124);
inline constexpr Result kAvSyncErrDecode = ResultCode(0x800601F2);
inline constexpr Result kAvSyncErrNoPictureYet = ResultCode(0x800601F3);
inline constexpr Result kAvSyncErrNoTarget = ResultCode(0x800601F4);

enum EAvSyncFlag : uint32_t {
    kAvSyncNoDisplay = 0x1,            // no window, sound or channels
    kAvSyncGdi = 0x2,                  // also set by the engine when a monitor cannot use DirectDraw
    kAvSyncDirectDrawRequired = 0x4,   // fail rather than fall back to GDI
    kAvSyncBackBufferGdi = 0x8,        // compose off screen, and run the draw callback for every picture
    kAvSyncGdiUseStretchBlt = 0x10,    // scale with StretchDIBits instead of DrawDib
    kAvSyncDDrawOnePass = 0x20,        // present the picture surface without a back buffer
    kAvSyncDirectSurfaces = 0x40,      // convert straight into the locked surface
    kAvSyncAllowBorderMode = 0x80,     // channels may use TAvSyncChannelParam::borderMode
    kAvSyncForceGdi = 0x100,           // like kAvSyncGdi, but may be switched while running
    kAvSyncTimerPeriod = 0x200,        // hold a raised multimedia timer resolution
    kAvSyncForceNonYuv = 0x400,        // no YUV surfaces
    kAvSyncStandardH263 = 0x40000000,  // H.263 has the standard picture header, not the servers' own
    kAvSyncUnpacedVideo = 0x80000000u, // show every frame at once
};
inline constexpr uint32_t kAvSyncStartUpFlags =
    kAvSyncNoDisplay | kAvSyncGdi | kAvSyncDirectDrawRequired | kAvSyncAllowBorderMode;

// For AvSync_StartChannel: show the "connecting" decorations until the first picture or sound.
inline constexpr uint32_t kAvSyncStartWaiting = 0x1;

// When sound is heard: only while the host has the focus, until another DirectSound program takes it, or always.
enum class AudioFocus : uint32_t { Local = 1, Sticky = 2, Global = 3 };

enum class AvSyncMediaMode : uint32_t { None = 0, Video = 1, Audio = 2, AudioVideo = 3, VideoOwnClock = 4 };
enum class AvSyncMediaKind : uint32_t { None = 0, Video = 1, Audio = 2 };
enum class AvSyncRenderMode : uint32_t { DirectDraw = 0, GdiStretchBlt = 1, GdiDrawDib = 2 };

// The formats in which snapshots and hook pictures are asked for. BMP rows are bottom-up and padded to four bytes;
// raw rows are top-down and packed.
enum class AvSyncImageFormat : uint32_t {
    Yuy2 = 1,
    Rgb565 = 2,
    Rgb24 = 3, // blue, green, red
    Rgb32 = 4,
    Bmp565 = 5,
    Bmp24 = 6,
    Bmp32 = 7,
    Jpeg = 8,
    Rgb555 = 9,
    Bmp555 = 10,
    Iyuv = 11,
    Swapped565 = 12, // red and blue exchanged
    Swapped24 = 13,
    Swapped32 = 14,
    Swapped555 = 15,
    Yv12 = 16,
};

// ---- Callbacks ----

// What a channel reports to its owner, one record for each kind of event.
struct AvSyncDecodeError {
    AvSyncMediaKind kind = AvSyncMediaKind::None;
    Result result = kOk;
    bool refused = false; // a picture of a form that the decoder cannot show at all, as opposed to a damaged one
};
struct AvSyncMalformedFrame {
    AvSyncMediaKind kind = AvSyncMediaKind::None;
};
struct AvSyncPictureSize {
    int32_t width = 0;
    int32_t height = 0; // as displayed
};
struct AvSyncFirstSound {
    AvSyncMediaMode mode = AvSyncMediaMode::None;
};
struct AvSyncSoundStopped {
    AvSyncMediaMode mode = AvSyncMediaMode::None;
};
// The frame's three motion windows; a window that is not in use reads 0 and not alerting.
struct AvSyncMotion {
    std::array<uint32_t, 3> levels{};
    std::array<bool, 3> alerting{};
};
struct AvSyncFrameDecoded {
    bool videoSignal = false;           // the server has a video signal
    const FrameHeader* frame = nullptr; // valid during the call
};
struct AvSyncFirstPicture {};
struct AvSyncChannelCreated {
    bool paintsWithGdi = false; // else DirectDraw
};

using AvSyncEvent =
    std::variant<AvSyncDecodeError, AvSyncMalformedFrame, AvSyncPictureSize, AvSyncFirstSound, AvSyncSoundStopped,
                 AvSyncMotion, AvSyncFrameDecoded, AvSyncFirstPicture, AvSyncChannelCreated>;
using AvSyncEventCallback = void (*)(void* context, const AvSyncEvent& event);

enum AvSyncDrawFlag : uint32_t {
    kAvSyncDrawBorderMode = 0x1,
    kAvSyncDrawConnecting = 0x2, // started, and no picture yet
    kAvSyncDrawBorderOnly = 0x4, // no stream time to show
    kAvSyncDrawNoPicture = 0x8,  // an audio-only channel
    kAvSyncDrawBuffering = 0x20, // paused until the next key frame
    kAvSyncDrawQuery = 0x40,     // no DC and nothing to draw: the callback only answers `overPicture`
};

struct AvSyncChangedBlock {
    int32_t width = 0;
    int32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t keyColor = 0; // the transparent COLORREF, or kAvSyncNoColor
};

// What the draw callback paints captions and overlays with. The DC is clipped to the area.
struct TAvSyncDrawInfo {
    DcHandle dc = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    const std::tm* localTime = nullptr; // `seconds`, broken down
    uint32_t counter = 0;               // grows with every refresh
    uint32_t flags = 0;                 // AvSyncDrawFlag
    uint32_t seconds = 0;               // the stream's time if it has one, else now; since 1970
    bool reportBlocks = false;          // only the blocks that the callback lists below reach the screen
    uint32_t blockCount = 0;
    std::array<AvSyncChangedBlock, 6> blocks{};
    // A callback that would draw in the margins only clears this when asked; the picture then goes to the window
    // without being composed with the margins first.
    bool overPicture = true;
};
using AvSyncDrawCallback = Result (*)(void* context, TAvSyncDrawInfo* info);

// A decoded picture, valid during the hook's call.
struct AvSyncHookPicture {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    const FrameHeader* frame = nullptr; // the header it came with, bearing its time
    uint32_t width = 0;
    uint32_t height = 0;
    AvSyncImageFormat format{};
    // While `mayRequest` is set, a hook that writes another `format` and sets `requested` gets the picture once more.
    bool mayRequest = false;
    bool requested = false;
};

// A piece of decoded sound as 16-bit PCM, valid during the hook's call.
struct AvSyncHookSound {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    const FrameHeader* frame = nullptr; // the header it came with, bearing its time
    uint32_t durationMs = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
};

using AvSyncHookMedia = std::variant<AvSyncHookPicture*, const AvSyncHookSound*>;
using AvSyncHook = Result (*)(void* context, AvSyncHookMedia media);

// ---- Channels ----

// A motion frame's colour: one of these, or kAvSyncExplicitColor | COLORREF.
enum AvSyncColor : uint32_t {
    kAvSyncRed = 0,
    kAvSyncGreen = 1,
    kAvSyncBlue = 2,
    kAvSyncGrey = 3,
    kAvSyncExplicitColor = 0x80000000u,
    kAvSyncNoColor = 0xFFFFFFFFu,
};

struct AvSyncInsets {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

enum AvSyncParamMask : uint32_t {
    kAvSyncParamEventCallback = 0x1,
    kAvSyncParamDrawCallback = 0x2,
    kAvSyncParamEventContext = 0x4,
    kAvSyncParamDrawContext = 0x8,
    kAvSyncParamVolume = 0x10,
    kAvSyncParamLeftMargin = 0x20,
    kAvSyncParamRightMargin = 0x40,
    kAvSyncParamTopMargin = 0x80,
    kAvSyncParamBottomMargin = 0x100,
    kAvSyncParamMargins = 0x1E0,
    kAvSyncParamBackground = 0x200,
    kAvSyncParamMotionFrames = 0x400,
    kAvSyncParamNormalColor = 0x800,
    kAvSyncParamAlertColor = 0x1000,
    kAvSyncParamDisplayOn = 0x2000,
    kAvSyncParamAudioOn = 0x4000,
};

// `mask` says which fields count; the window and the border fields always do.
struct TAvSyncChannelParam {
    uint32_t mask = 0;
    AvSyncEventCallback onEvent = nullptr;
    AvSyncDrawCallback onDraw = nullptr;
    void* eventContext = nullptr;
    void* drawContext = nullptr;
    uint32_t volume = kAvSyncFullVolume;
    AvSyncInsets margins{}; // window pixels around the picture, left to the draw callback
    BitmapHandle background = nullptr;
    WindowHandle window = nullptr; // subclassed for as long as the channel draws into it
    bool displayOn = true;
    bool audioOn = true;
    bool motionFrames = false;
    uint32_t alertColor = kAvSyncRed;    // of a motion window that is alerting
    uint32_t normalColor = kAvSyncGreen; // of the others; kAvSyncNoColor hides them
    bool borderMode = false;             // decorations frame the picture at its own size and are scaled with it
    AvSyncInsets borders{};
};

enum AvSyncConfigMask : uint32_t {
    kAvSyncConfigDisplayOn = 0x1,
    kAvSyncConfigAudioOn = 0x2,
    kAvSyncConfigMotionFrames = 0x4,
    kAvSyncConfigNormalColor = 0x8,
    kAvSyncConfigAlertColor = 0x10,
    kAvSyncConfigVolume = 0x20,
    kAvSyncConfigMediaMode = 0x40, // refused once the channel has been fed
    kAvSyncConfigBlank = 0x400,    // stop presenting, and repaint with the background
    kAvSyncConfigWindow = 0x800,
    kAvSyncConfigReleaseWindow = 0x1000,
    kAvSyncConfigBarePicture = 0x2000,
};

struct TAvSyncChannelConfig {
    uint32_t mask = 0;
    bool displayOn = false;
    bool audioOn = false;
    bool motionFrames = false;
    bool barePicture = false; // the picture fills the window: no margins, no decorations
    uint32_t alertColor = 0;
    uint32_t normalColor = 0;
    uint32_t volume = 0;
    AvSyncMediaMode mediaMode = AvSyncMediaMode::None;
    WindowHandle window = nullptr;
};

// A window, or a rectangle of the screen when `isWindow` is clear, less its insets.
struct AvSyncViewArea {
    bool isWindow = false;
    WindowHandle window = nullptr;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    AvSyncInsets insets{};
};

// Digital zoom. The navigator stands for the whole picture; the marker inside it is the part to enlarge.
struct TAvSyncDisplayRects {
    AvSyncViewArea navigator{};
    AvSyncViewArea marker{};
    bool zoom = false;
    bool mirror = false; // draw the whole picture into the navigator
};

enum AvSyncRectsMask : uint32_t {
    kAvSyncRectsNavigator = 0x1,
    kAvSyncRectsNavigatorInsets = 0x2,
    kAvSyncRectsMarker = 0x4,
    kAvSyncRectsMarkerInsets = 0x8,
    kAvSyncRectsZoom = 0x10,
    kAvSyncRectsMirror = 0x20,
    kAvSyncRectsAll = 0x3F,
};

// Where a picture at its actual size sits in, or is cut to, its area. 0 centres it.
enum AvSyncAlignment : uint32_t {
    kAvSyncAlignLeft = 0x1,
    kAvSyncAlignRight = 0x2,
    kAvSyncAlignTop = 0x4,
    kAvSyncAlignBottom = 0x8,
};

// What a frame meets when the channel's queue is full.
enum class AvSyncFullQueue : uint32_t { Refuse = 0, FlushForKeyFrame = 1, Flush = 2 };

enum class AvSyncAntiTearing : uint32_t { Off = 1, Always = 2, TallPictures = 3 };

namespace channel_option {

struct Deblocking {
    bool on = false;
    bool operator==(const Deblocking&) const = default;
};
// Lets the draw callback paint the margins.
struct Decorations {
    bool on = false;
    bool operator==(const Decorations&) const = default;
};
// Off keeps the picture at its own size.
struct Stretch {
    bool on = false;
    bool operator==(const Stretch&) const = default;
};
// Where a picture at its own size sits.
struct Alignment {
    uint32_t horizontal = 0; // kAvSyncAlignLeft, kAvSyncAlignRight or 0
    uint32_t vertical = 0;   // kAvSyncAlignTop, kAvSyncAlignBottom or 0
    bool operator==(const Alignment&) const = default;
};
// An AvSyncMotion event for every presented frame.
struct MotionEvents {
    bool on = false;
    bool operator==(const MotionEvents&) const = default;
};
// Window pixels beside the picture, left to the draw callback.
struct LeftMargin {
    int32_t pixels = 0;
    bool operator==(const LeftMargin&) const = default;
};
struct RightMargin {
    int32_t pixels = 0;
    bool operator==(const RightMargin&) const = default;
};
struct TopMargin {
    int32_t pixels = 0;
    bool operator==(const TopMargin&) const = default;
};
struct BottomMargin {
    int32_t pixels = 0;
    bool operator==(const BottomMargin&) const = default;
};
// Copies the groups of `rects` that `mask` names (AvSyncRectsMask).
struct DisplayRects {
    TAvSyncDisplayRects rects{};
    uint32_t mask = 0;
};
struct Repaint {
    bool operator==(const Repaint&) const = default;
};
// At any time, unlike TAvSyncChannelConfig's.
struct MediaMode {
    AvSyncMediaMode mode = AvSyncMediaMode::None;
    bool operator==(const MediaMode&) const = default;
};
// Decoded pictures go to the hook.
struct NotifyVideo {
    bool on = false;
    bool operator==(const NotifyVideo&) const = default;
};
// Decoded sound goes to the hook.
struct NotifyAudio {
    bool on = false;
    bool operator==(const NotifyAudio&) const = default;
};
// The format in which the hook gets pictures.
struct HookFormat {
    AvSyncImageFormat format{};
    bool operator==(const HookFormat&) const = default;
};
// Of hook pictures: the quantiser scale in percent, lower is finer; 0 means 10.
struct JpegQuality {
    uint32_t scale = 0;
    bool operator==(const JpegQuality&) const = default;
};
struct RenderHook {
    AvSyncHook function = nullptr; // null for none
    void* context = nullptr;
    bool operator==(const RenderHook&) const = default;
};
// Called only while there is no RenderHook.
struct SecondHook {
    AvSyncHook function = nullptr;
    void* context = nullptr;
    bool operator==(const SecondHook&) const = default;
};
// Where hook pictures are written; empty for a buffer of the engine's.
struct PictureBuffer {
    std::span<uint8_t> buffer;
};
// Where hook sound is written; empty for a buffer of the engine's.
struct SoundBuffer {
    std::span<uint8_t> buffer;
};
// On keeps the picture until the next key frame; off resumes.
struct Pause {
    bool on = false;
    bool operator==(const Pause&) const = default;
};
// Paints one due frame in `period`; `holdsHook` holds the others back from the hook too.
struct DisplayPeriod {
    int32_t period = 1;
    bool holdsHook = false;
    bool operator==(const DisplayPeriod&) const = default;
};
// An ANSI path of a BMP or JPEG, read at once; null or empty for none.
struct BackgroundFile {
    const char* path = nullptr;
    bool operator==(const BackgroundFile&) const = default;
};
// Copied at once; null for none.
struct BackgroundBitmap {
    BitmapHandle bitmap = nullptr;
    bool operator==(const BackgroundBitmap&) const = default;
};
// What a frame meets when the queue is full; a policy beyond Flush counts as Refuse.
struct FullQueue {
    AvSyncFullQueue policy = AvSyncFullQueue::Refuse;
    bool operator==(const FullQueue&) const = default;
};
// Under DirectDraw the draw callback paints off screen and reports changed blocks.
struct OverlayBlocks {
    bool on = false;
    bool operator==(const OverlayBlocks&) const = default;
};
// Drops the queued frames.
struct Flush {
    bool operator==(const Flush&) const = default;
};
struct RefreshLayout {
    bool operator==(const RefreshLayout&) const = default;
};
struct Deinterlace {
    bool on = false;
    bool operator==(const Deinterlace&) const = default;
};
struct DeinterlaceSettings {
    uint32_t method = 0; // 1 to 4; 0 for the default, 4
    bool fieldOrder = false;
    bool operator==(const DeinterlaceSettings&) const = default;
};
// Shows every frame at once.
struct Unpaced {
    bool on = false;
    bool operator==(const Unpaced&) const = default;
};
// The speed at which the server plays; 0 counts as 1.
struct PlaybackRate {
    uint32_t numerator = 1;
    uint32_t denominator = 1;
    bool operator==(const PlaybackRate&) const = default;
};
struct AntiTearing {
    AvSyncAntiTearing mode = AvSyncAntiTearing::Off;
    bool operator==(const AntiTearing&) const = default;
};

} // namespace channel_option

using AvSyncChannelOption = std::variant<
    channel_option::Deblocking, channel_option::Decorations, channel_option::Stretch, channel_option::Alignment,
    channel_option::MotionEvents, channel_option::LeftMargin, channel_option::RightMargin, channel_option::TopMargin,
    channel_option::BottomMargin, channel_option::DisplayRects, channel_option::Repaint, channel_option::MediaMode,
    channel_option::NotifyVideo, channel_option::NotifyAudio, channel_option::HookFormat, channel_option::JpegQuality,
    channel_option::RenderHook, channel_option::SecondHook, channel_option::PictureBuffer, channel_option::SoundBuffer,
    channel_option::Pause, channel_option::DisplayPeriod, channel_option::BackgroundFile,
    channel_option::BackgroundBitmap, channel_option::FullQueue, channel_option::OverlayBlocks, channel_option::Flush,
    channel_option::RefreshLayout, channel_option::Deinterlace, channel_option::DeinterlaceSettings,
    channel_option::Unpaced, channel_option::PlaybackRate, channel_option::AntiTearing>;

// The times of what was presented last, in seconds since 1970.
struct AvSyncPresentedTimes {
    uint32_t videoSeconds = 0; // 0 on a channel without video
    uint32_t audioSeconds = 0; // 0 on a channel without sound
};

// ---- Snapshots ----

struct TAvSyncPicture {
    uint32_t size = 0; // with kAvSyncSnapshotCallerBuffer, the capacity of `data` on the way in
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t* data = nullptr;
};

struct TAvSyncSnapshotRegion {
    uint16_t size = sizeof(TAvSyncSnapshotRegion);
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

enum class AvSyncSnapshotKind : uint32_t { Window = 0, Bmp24 = 1, AsReceived = 2, Converted = 4 };

// Added to a snapshot mode: write into the caller's TAvSyncPicture::data.
inline constexpr uint32_t kAvSyncSnapshotCallerBuffer = 0x8;

constexpr uint32_t AvSyncSnapshotMode(AvSyncSnapshotKind kind)
{
    return static_cast<uint32_t>(kind);
}

constexpr uint32_t AvSyncSnapshotMode(AvSyncImageFormat format)
{
    return static_cast<uint32_t>(format) << 16 | static_cast<uint32_t>(AvSyncSnapshotKind::Converted);
}

} // namespace korvane
