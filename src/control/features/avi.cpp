#include "control/features/avi.h"

#include "control/features/engine.h"
#include "control/features/notifications.h"
#include "control/features/overlay.h"
#include "control/features/warnings.h"
#include "control/registry_settings.h"
#include "control/windows_face.h"
#include "foundation/os/clock.h"

namespace korvane {
namespace {

Result DrawRecordedCaption(void* context, const AviRecDrawInfo* picture)
{
    const TAvSyncDrawInfo info{.dc = picture->dc,
                               .width = picture->width,
                               .height = picture->height,
                               .localTime = picture->localTime,
                               .seconds = picture->seconds};
    CKorvaneCtrl& ctrl = *static_cast<CKorvaneCtrl*>(context);
    DrawStatusOverlay(ctrl.overlay, OverlayReach{ctrl}, info, 0, kAviCaptionHeight);
    return kOk;
}

// Every change of state ends the file and the time-out of the state before.
void EnterState(CKorvaneCtrl& ctrl, EAVIRecordState state)
{
    AviState& avi = ctrl.avi;
    {
        const Lock guard{avi.lock};
        avi.status = state;
        if (!CloseAviFile(avi) && !avi.failed)
            PostWarning(ctrl, Warning::AviFailed);
        avi.failed = false;
        avi.timeoutArmed = false;
        avi.soundMsSincePicture = 0;
    }
    ctrl.StopTimer(TimerId::AviTimeout);
    ctrl.windowsFace.SetRecordState(ebutAVIConvert, state);
    ApplyNotifySettings(ctrl);
}

void ChangeState(CKorvaneCtrl& ctrl, EAVIRecordState from, EAVIRecordState to)
{
    if (ctrl.avi.status != from)
        return;
    EnterState(ctrl, to);
    ctrl.Fire(HostEvent::OnAVIStatus, {static_cast<long>(to)});
}

// False when no file could be made. The host then hears the state that stays, as it does when a recording fails later.
bool StartRecording(CKorvaneCtrl& ctrl)
{
    if (!ctrl.avi.recorder || ctrl.avi.status != eAVIStop)
        return true;
    if (!CanNameAviFile(ctrl)) {
        PostWarning(ctrl, Warning::AviFailed);
        ctrl.Fire(HostEvent::OnAVIStatus, {static_cast<long>(eAVIStop)});
        return false;
    }
    ctrl.avi.startPending = false;
    ChangeState(ctrl, eAVIStop, eAVIRecord);
    return true;
}

void StopRecording(CKorvaneCtrl& ctrl)
{
    ChangeState(ctrl, eAVIRecord, eAVIStop);
}

// A start asked for in OnConnectionOK cannot count on the notice of the first picture: that may have gone by already.
void BeginMedia(CKorvaneCtrl& ctrl)
{
    ChangeState(ctrl, eAVINone, eAVIStop);
    StartPendingAviRecording(ctrl);
}

void EndMedia(CKorvaneCtrl& ctrl)
{
    StopRecording(ctrl);
    EnterState(ctrl, eAVINone);
}

// The new file has been begun already, so that no picture is lost; the host hears of it as a stop and a start.
void AnnounceRestart(CKorvaneCtrl& ctrl)
{
    for (const EAVIRecordState state : {eAVIStop, eAVIRecord}) {
        if (ctrl.avi.status == eAVIRecord)
            ctrl.Fire(HostEvent::OnAVIStatus, {static_cast<long>(state)});
    }
}

// What a worker posted may be about a recording that has ended since.
bool StillHolds(AviState& avi, const bool& flag)
{
    const Lock guard{avi.lock};
    return flag;
}

void ArmTimeout(CKorvaneCtrl& ctrl)
{
    const int64_t ms = int64_t{ctrl.avi.timeoutSeconds} * 1000;
    if (ms > 0 && StillHolds(ctrl.avi, ctrl.avi.timeoutArmed))
        ctrl.StartTimer(TimerId::AviTimeout, static_cast<UINT>(std::min<int64_t>(ms, USER_TIMER_MAXIMUM)));
}

void RequestFileName(CKorvaneCtrl& ctrl, uint32_t seconds)
{
    TOSDateTime time;
    OSTime_SecondsToDate(seconds, &time);
    const LONG parts[] = {time.year, time.month, time.day, time.hour, time.minute, time.second};
    com::Variant array = com::Variant::Array(VT_I4, std::size(parts));
    if (const com::ArrayAccess<LONG> elements{array.parray})
        std::ranges::copy(parts, elements.Elements().begin());
    ctrl.Fire(HostEvent::OnRequestAVIFileName, {com::Variant::Reference(&array)});
}

} // namespace

void BindAviRecorder(HAvSync engine)
{
    // Without the recorder's settings, creating a recorder fails later and says so.
    IgnoreResult(AvSync_BindAviRecorder(engine));
}

void CreateAviRecorder(CKorvaneCtrl& ctrl)
{
    const TAviRecParam param{.onDraw = DrawRecordedCaption, .drawContext = &ctrl, .localTime = true};
    const Lock guard{ctrl.avi.lock};
    // Without a recorder nothing is recorded, and the handle that stays null says so.
    (void)AvSync_CreateAviRecorder(CSharedAvSync::GetEngine(), ctrl.avi.recorder.put(), &param);
}

void ReleaseAviRecorder(CKorvaneCtrl& ctrl)
{
    EnterState(ctrl, eAVINone);
    const Lock guard{ctrl.avi.lock};
    ctrl.avi.recorder.reset();
}

void StartPendingAviRecording(CKorvaneCtrl& ctrl)
{
    if (ctrl.avi.startPending)
        // A start that fails has told the host already.
        StartRecording(ctrl);
}

com::Handled OnAviMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    if (IsTimer(message, TimerId::AviTimeout)) {
        StopRecording(ctrl);
        return 0;
    }
    switch (message.id) {
    case UM_AVI_RECORD_BUTTON:
        if (message.wParam == eAVIStop)
            StartRecording(ctrl);
        else if (message.wParam == eAVIRecord)
            StopRecording(ctrl);
        return 0;
    case UM_AVI_STATUS:
        if (message.wParam == eAVIStop)
            BeginMedia(ctrl);
        return 0;
    case UM_AVI_FAILED:
        if (StillHolds(ctrl.avi, ctrl.avi.failed))
            StopRecording(ctrl);
        return 0;
    case UM_AVI_STOP: EndMedia(ctrl); return 0;
    case UM_AVI_START_WAITING: StartPendingAviRecording(ctrl); return 0;
    case UM_AVI_RESTARTED: AnnounceRestart(ctrl); return 0;
    case UM_AVI_ARM_TIMEOUT: ArmTimeout(ctrl); return 0;
    case UM_AVI_FILE_NAME: RequestFileName(ctrl, message.wParam); return 0;
    }
    return com::kUnhandled;
}

LONG ClampAviFrameRate(LONG rate)
{
    return std::clamp<LONG>(rate, 1, 30);
}

LONG ClampAviSide(LONG pixels)
{
    return std::clamp<LONG>(pixels, 64, 2048) / 8 * 8;
}

KORVANE_GETTER(BSTR, AVIFilePathName, avi.filePathName)
KORVANE_PROPERTY(VARIANT_BOOL, AVIManualNaming, avi.manualNaming)
KORVANE_PROPERTY(LONG, AVIMaxFileSize, avi.maxFileSize)
KORVANE_PROPERTY(LONG, AVIMaxFileTimeLength, avi.maxFileSeconds)
KORVANE_PROPERTY(LONG, AVIRecordTimeout, avi.timeoutSeconds)
KORVANE_PROPERTY(VARIANT_BOOL, AutoAVISettings, avi.autoSettings)
KORVANE_PROPERTY(VARIANT_BOOL, AVIVideoSizeByStream, avi.sizeByStream)
KORVANE_GETTER(EAVIRecordState, AVIStatus, avi.status)
KORVANE_GETTER(BSTR, AVIPath, registry.aviPath)
KORVANE_GETTER(LONG, AVIVideoFrameRate, avi.frameRate)
KORVANE_GETTER(LONG, AVIVideoWidth, avi.width)
KORVANE_GETTER(LONG, AVIVideoHeight, avi.height)

STDMETHODIMP CKorvaneCtrl::put_AVIPath(BSTR newVal)
{
    if (com::View(newVal).size() > MAX_PATH) // cut short, it would be another folder
        return E_INVALIDARG;
    return Run(
        [&] { registry.aviPath.SetBounded(com::View(newVal).empty() ? kDefaultRecordingFolder : newVal, MAX_PATH); });
}

STDMETHODIMP CKorvaneCtrl::put_AVIVideoFrameRate(LONG newVal)
{
    return Run([&] { avi.frameRate = ClampAviFrameRate(newVal); });
}

STDMETHODIMP CKorvaneCtrl::put_AVIVideoWidth(LONG newVal)
{
    return Run([&] { avi.width = ClampAviSide(newVal); });
}

STDMETHODIMP CKorvaneCtrl::put_AVIVideoHeight(LONG newVal)
{
    return Run([&] { avi.height = ClampAviSide(newVal); });
}

STDMETHODIMP CKorvaneCtrl::put_AVIFilePathName(BSTR newVal)
{
    return Run([&] {
        avi.filePathName = newVal;
        avi.named.Set();
    });
}

STDMETHODIMP CKorvaneCtrl::StartAVIConversion(LONG* plRet)
{
    return Method(plRet, [&] {
        if (avi.status == eAVINone)
            avi.startPending = true;
        return StartRecording(*this) ? kDone : kCannotRecord;
    });
}

STDMETHODIMP CKorvaneCtrl::StopAVIConversion(LONG* plRet)
{
    return Method(plRet, [&] {
        avi.startPending = false;
        StopRecording(*this);
    });
}

} // namespace korvane
