// What the engine needs of the system. The product has one Platform, in platform_win32.cpp; with another, everything
// but the screen and the speaker runs in the native build too. The engine owns its platform and ends it last.
#pragma once

#include "avsync/display/adapter.h"
#include "avsync/display/display.h"
#include "avsync/sound/sound_output.h"

namespace korvane {

class Platform {
public:
    virtual ~Platform() = default;

    virtual Result OpenDisplay(WindowHandle host, uint32_t flags, std::unique_ptr<Display>& display) = 0;
    // Null without a sound device.
    virtual std::unique_ptr<SoundOutput> OpenSound(WindowHandle host) = 0;

    // Lays the optional libraries over the codec tables until the platform ends.
    virtual void BindLibraries() {}
    virtual void HoldTimerPeriod(bool /*hold*/) {}
    // Runs a render thread's loop in the surroundings that hooks expect; every render thread of the engine does.
    virtual void HostRenderThread(const std::function<void()>& loop) { loop(); }
    // For a thread that waits on a callback, which may itself be waiting for one of this thread's windows.
    virtual void ServeSentMessages() {}
};

std::unique_ptr<Platform> MakeWindowsPlatform(AdapterOpener openAdapters = OpenDirectDrawAdapters);

// How long a render thread without channels waits for one before it ends, so that a host that deletes its players and
// creates new ones in one go finds the threads still there.
inline constexpr uint32_t kRenderThreadRestMs = 1000;

struct EngineParam {
    AvSyncEventCallback onEvent = nullptr;
    AvSyncDrawCallback onDraw = nullptr;
    WindowHandle host = nullptr;
    AudioFocus audioFocus = AudioFocus::Global;
    uint32_t audioLatencyMs = 0;
    uint32_t version = kAvSyncVersion;
    uint32_t flags = 0;
    uint32_t renderThreadRestMs = kRenderThreadRestMs;
};

// AvSync_Initial, on any platform.
Result AvSync_InitialOn(std::unique_ptr<Platform> platform, HAvSync* engine, const EngineParam& param);

} // namespace korvane
