#include "avsync/platform.h"

#include "avsync/avsync.h"
#include "avsync/codec/libraries.h"
#include "avsync/display/screen_win32.h"

#include "foundation/os/multimedia_win32.h"

#include <objbase.h>

namespace korvane {
namespace {

constexpr UINT kTimerPeriodMs = 4;

class WindowsPlatform final : public Platform {
public:
    explicit WindowsPlatform(AdapterOpener openAdapters) : openAdapters_{std::move(openAdapters)} {}
    ~WindowsPlatform() override { HoldTimerPeriod(false); }

    Result OpenDisplay(HWND host, uint32_t flags, std::unique_ptr<Display>& display) override
    {
        auto screen = std::make_unique<Screen>(host, flags, openAdapters_);
        const Result result = screen->Open();
        if (!Failed(result))
            display = std::move(screen);
        return result;
    }

    std::unique_ptr<SoundOutput> OpenSound(HWND host) override
    {
        std::unique_ptr<SoundOutput> output;
        // Without a device the output stays empty, which the caller sees.
        IgnoreResult(AvSync_AudioOutputOpen(host, output));
        return output;
    }

    void BindLibraries() override { libraries_.emplace(); }

    void HoldTimerPeriod(bool hold) override
    {
        TIMECAPS caps{};
        const WinMmFunctions* timer = hold || heldPeriod_ != 0 ? WinMm() : nullptr;
        if (hold && heldPeriod_ == 0 && timer && timer->timeGetDevCaps(&caps, sizeof caps) == MMSYSERR_NOERROR) {
            heldPeriod_ = std::min(std::max(caps.wPeriodMin, kTimerPeriodMs), caps.wPeriodMax);
            timer->timeBeginPeriod(heldPeriod_);
        } else if (!hold && heldPeriod_ != 0) {
            timer->timeEndPeriod(heldPeriod_);
            heldPeriod_ = 0;
        }
    }

    // Hooks record AVI files, which takes COM.
    void HostRenderThread(const std::function<void()>& loop) override
    {
        const HRESULT status = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        loop();
        if (SUCCEEDED(status))
            CoUninitialize();
    }

    void ServeSentMessages() override
    {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }

private:
    const AdapterOpener openAdapters_;
    std::optional<LibraryBinding> libraries_;
    UINT heldPeriod_ = 0;
};

} // namespace

std::unique_ptr<Platform> MakeWindowsPlatform(AdapterOpener openAdapters)
{
    return std::make_unique<WindowsPlatform>(std::move(openAdapters));
}

Result AvSync_Initial(HAvSync* engine, AvSyncEventCallback onEvent, AvSyncDrawCallback onDraw, HWND host,
                      AudioFocus audioFocus, uint32_t audioLatencyMs, uint32_t version, uint32_t flags)
{
    return CatchOutOfMemory([&] {
        return AvSync_InitialOn(MakeWindowsPlatform(), engine,
                                {onEvent, onDraw, host, audioFocus, audioLatencyMs, version, flags});
    });
}

} // namespace korvane
