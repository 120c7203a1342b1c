// The channel options by number, for callers that speak them: the numbered form of AvSync_SetOption over the typed
// one in avsync.h. Nothing inside the DLL calls it; the engine's own callers set the records of channel_option.
#pragma once

#include "avsync/avsync.h"

#include <optional>

namespace korvane {

// The options by number; switches take any non-zero value for "on". The records of channel_option (avsync_types.h)
// say what each value means.
enum class EAvSyncChannelOption : int32_t {
    RecorderWord = -2, // accepted; no effect
    Deblocking = 1,
    Decorations = 2,
    Stretch = 3,
    Alignment = 4, // horizontal, vertical
    MotionEvents = 5,
    NotifyWord = 6, // accepted; no effect
    LeftMargin = 7,
    RightMargin = 8,
    TopMargin = 9,
    BottomMargin = 10,
    DisplayRects = 11, // const TAvSyncDisplayRects*, AvSyncRectsMask
    Repaint = 12,
    MediaMode = 13,
    NotifyVideo = 14,
    NotifyAudio = 15,
    HookFormat = 16,
    JpegQuality = 17,
    SecondHook = 18,    // context, AvSyncHook
    PictureBuffer = 19, // size, buffer
    SoundBuffer = 20,   // size, buffer
    Pause = 21,
    RenderHook = 22, // context, AvSyncHook
    DisplayPeriod = 23,
    BackgroundFile = 25,   // const char*
    BackgroundBitmap = 26, // BitmapHandle
    FullQueue = 27,
    OverlayBlocks = 29,
    Flush = 31,
    RefreshLayout = 32,
    GetTimes = 34, // uint32_t* video seconds, uint32_t* audio seconds; as AvSync_GetPresentedTimes
    Deinterlace = 35,
    DeinterlaceSettings = 36,
    Unpaced = 37,
    PlaybackRate = 38,
    VideoWord = 41, // accepted; no effect
    AntiTearing = 44,
};

// An unknown option gives kErrBadArgument, as does a null channel. Pointers and handles travel through AvSyncValue().
Result AvSync_SetOption(HAvSyncChannel channel, EAvSyncChannelOption option, intptr_t value = 0, intptr_t value2 = 0);

template <typename T>
intptr_t AvSyncValue(T* pointer)
{
    return reinterpret_cast<intptr_t>(pointer);
}

// The record for an option by number; nothing for an unknown one, for one that has no record (GetTimes and the
// placeholders), nor for a DisplayRects without its rectangles.
std::optional<AvSyncChannelOption> AvSyncChannelOptionFromNumber(EAvSyncChannelOption option, intptr_t value,
                                                                 intptr_t value2);

} // namespace korvane
