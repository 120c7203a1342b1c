#include "control/features/engine.h"

#include "control/connection.h"
#include "control/display.h"
#include "control/features/avi.h"
#include "control/features/background.h"
#include "control/features/frames.h"
#include "control/features/notifications.h"
#include "control/features/polling.h"
#include "control/features/server_config.h"
#include "control/features/transport.h"
#include "control/features/volume.h"
#include "control/registry_settings.h"
#include "control/server.h"

namespace korvane {
namespace {

struct Shared {
    CritSec lock;
    int controls = 0;
    AvSyncOwner engine;
};
// Never destroyed: should a host leak a control, the engine's threads must not be waited for while the DLL unloads.
Shared& shared = *new Shared;

HWND GetTopLevelWindow(HWND window)
{
    for (;;) {
        const bool isChild = GetWindowLongW(window, GWL_STYLE) & WS_CHILD;
        const HWND above = isChild ? GetParent(window) : GetWindow(window, GW_OWNER);
        if (!above)
            return window;
        window = above;
    }
}

uint32_t EngineFlags(const DisplayState& display)
{
    uint32_t flags = kAvSyncDirectSurfaces | kAvSyncBackBufferGdi;
    for (const auto& [wanted, flag] : {std::pair{&display.ddrawOnePass, kAvSyncDDrawOnePass},
                                       {&display.forceGdi, kAvSyncForceGdi},
                                       {&display.forceNonYuv, kAvSyncForceNonYuv},
                                       {&display.gdiUseStretchBlt, kAvSyncGdiUseStretchBlt}}) {
        if (*wanted)
            flags |= flag;
    }
    return flags;
}

bool CreateStreamConnection(CKorvaneCtrl& ctrl)
{
    EngineState& engine = ctrl.engine;
    const uint32_t flags = ctrl.server.siteReady ? kStreamOptionUseTransportFactory : 0;
    // An owner takes what a call put into it at the end of the statement.
    if (Failed(StreamMgr_Create(engine.manager.put(), 1, OnStreamStatus, OnStreamFrame,
                                AvSync_GetDecodableCodecs().Wire(), flags, kStreamMgrVersion)))
        return false;
    if (Failed(StreamMgr_CreateConnection(engine.manager.get(), engine.connection.put())))
        return false;
    InstallHttpTransport(ctrl, WorkingCredentials::Forget);
    return true;
}

bool CreateChannel(CKorvaneCtrl& ctrl)
{
    const HAvSync engine = CSharedAvSync::Start(GetTopLevelWindow(ctrl.ControlWindow()), EngineFlags(ctrl.display));
    const TAvSyncChannelParam param{
        .mask = kAvSyncParamEventContext | kAvSyncParamDrawContext | kAvSyncParamVolume | kAvSyncParamMargins |
                kAvSyncParamMotionFrames | kAvSyncParamNormalColor | kAvSyncParamAlertColor | kAvSyncParamDisplayOn |
                kAvSyncParamAudioOn,
        .eventContext = &ctrl,
        .drawContext = &ctrl,
        .volume = MapPlayVolume(ctrl.registry.playVolume),
        .margins = PictureMargins(ctrl),
        .window = ctrl.display.videoWindow,
        .displayOn = ctrl.display.displayOn,
        .audioOn = !ctrl.registry.playMute,
        .motionFrames = ctrl.display.motionFrames,
        .alertColor = kAvSyncRed,
        .normalColor = kAvSyncNoColor,
    };
    if (!engine || Failed(AvSync_CreateChannel(engine, ctrl.engine.channel.put(), param)))
        return false;

    ApplyDisplayOptions(ctrl);
    ApplyNotifySettings(ctrl);
    SetChannelOption(ctrl, channel_option::RenderHook{OnRenderHook, &ctrl});
    ApplyBackgroundBitmap(ctrl);
    CreateAviRecorder(ctrl.avi, AviReach{ctrl});
    SetChannelOption(ctrl, channel_option::MotionEvents{true});
    // The engine has bound the optional libraries, H.264's among them.
    IgnoreResult(StreamMgr_SetSupportedCodecs(ctrl.engine.manager.get(), AvSync_GetDecodableCodecs()));
    return true;
}

} // namespace

CSharedAvSync::CSharedAvSync()
{
    const Lock guard{shared.lock};
    ++shared.controls;
}

CSharedAvSync::~CSharedAvSync()
{
    const Lock guard{shared.lock};
    if (--shared.controls == 0)
        shared.engine.reset();
}

HAvSync CSharedAvSync::Start(HWND host, uint32_t flags)
{
    const Lock guard{shared.lock};
    if (!shared.engine) {
        HAvSync engine = nullptr;
        if (Failed(AvSync_Initial(&engine, OnAvSyncEvent, OnAvSyncDraw, host, AudioFocus::Global, 0, kAvSyncVersion,
                                  flags)))
            return nullptr;
        shared.engine.reset(engine);
        BindAviRecorder(engine);
    }
    return shared.engine.get();
}

HAvSync CSharedAvSync::GetEngine()
{
    return shared.engine.get();
}

bool CSharedAvSync::IsNoAudioDevice()
{
    const HAvSync engine = shared.engine.get();
    return engine && !AvSync_HasSoundDevice(engine);
}

void CSharedAvSync::SetFlag(EAvSyncFlag flag, bool on)
{
    const Lock guard{shared.lock};
    uint32_t flags = 0;
    if (shared.engine && !Failed(AvSync_GetFlags(shared.engine.get(), &flags)))
        // Flags that the engine refuses keep the ones it had.
        IgnoreResult(AvSync_SetFlags(shared.engine.get(), on ? flags | flag : flags & ~flag));
}

bool StartEngine(CKorvaneCtrl& ctrl)
{
    if (CreateStreamConnection(ctrl) && CreateChannel(ctrl) && StartServerConfig(ctrl))
        return true;
    StopEngine(ctrl);
    return false;
}

void StopEngine(CKorvaneCtrl& ctrl)
{
    EngineState& engine = ctrl.engine;
    EndPacketInput(ctrl);
    StopByUser(ctrl, Wait::UntilClosed);
    // The stream goes before the channel that it feeds; the connection before its manager.
    engine.connection.reset();
    engine.manager.reset();
    // A released connection reports nothing more, not even a close that was overdue.
    if (ctrl.connection.status != ctrlStopped)
        HandleStreamStatus(ctrl, stream_status::Closed{});
    StopPolling(ctrl.polling);
    StopBackgroundDownload(ctrl);
    engine.channel.reset();
    ReleaseAviRecorder(ctrl.avi, AviReach{ctrl});
    StopServerConfig(ctrl);
}

void DeleteSharedChannel(HAvSyncChannel channel)
{
    IgnoreResult(AvSync_DeleteChannel(CSharedAvSync::GetEngine(), &channel));
}

void SetChannelOption(const CKorvaneCtrl& ctrl, const AvSyncChannelOption& option)
{
    if (ctrl.engine.channel)
        // An option the channel refuses keeps the one it had.
        IgnoreResult(AvSync_SetOption(ctrl.engine.channel.get(), option));
}

void SetChannelConfig(const CKorvaneCtrl& ctrl, const TAvSyncChannelConfig& config)
{
    if (ctrl.engine.channel)
        // A setting the channel refuses keeps the one it had.
        IgnoreResult(AvSync_SetChannelConfig(ctrl.engine.channel.get(), config));
}

void ResetChannelAfterFailure(CKorvaneCtrl& ctrl, bool blank)
{
    if (ctrl.engine.channel)
        // A stop cannot be refused.
        IgnoreResult(AvSync_StopChannel(ctrl.engine.channel.get()));
    if ((blank && !ctrl.display.keepLastImage) || ctrl.connection.userStopped)
        SetChannelConfig(ctrl, {.mask = kAvSyncConfigBlank});
    ctrl.Repaint();
}

void ClearChannel(CKorvaneCtrl& ctrl)
{
    ResetChannelAfterFailure(ctrl, false);
    SetChannelConfig(ctrl, {.mask = kAvSyncConfigBlank});
}

AvSyncImageFormat EngineImageFormat(EPictureFormat format)
{
    switch (format) {
    case ePicFmtJpeg: return AvSyncImageFormat::Jpeg;
    case ePicFmtBmp: return AvSyncImageFormat::Bmp24;
    case ePicFmtRaw24: return AvSyncImageFormat::Rgb24;
    case ePicFmtIYUV: return AvSyncImageFormat::Iyuv;
    case ePicFmtYV12: return AvSyncImageFormat::Yv12;
    default: return AvSyncImageFormat::Yuy2;
    }
}

STDMETHODIMP CKorvaneCtrl::ClearAvSyncChannel()
{
    return Run([&] { ClearChannel(*this); });
}

} // namespace korvane
