/*
 * Moves a recording between eAVINone (no media), eAVIStop and eAVIRecord on the window thread. The
 * host's calls, the bar's button, the timer and the messages that the engine's threads post change
 * the state through EnterState, which closes the open file under the lock and clears what belonged
 * to the state before. No file is opened here: once the state is eAVIRecord, the next picture or
 * sound that arrives does that. AviReach, at the top, passes the recording's requests on to the
 * control.
 */
#include "control/features/avi.h"

#include "control/connection.h"
#include "control/display.h"
#include "control/features/engine.h"
#include "control/features/notifications.h"
#include "control/features/overlay.h"
#include "control/features/warnings.h"
#include "control/registry_settings.h"
#include "control/windows_face.h"
#include "foundation/os/clock.h"

namespace korvane {

// ---- What the recording reaches of the control ----

EMediaType AviReach::CurrentMedia() const
{
    return ctrl_.connection.currentMedia;
}
SIZE AviReach::PictureSize() const
{
    return ctrl_.display.pictureSize;
}
SIZE AviReach::VideoArea() const
{
    return ctrl_.display.videoArea;
}
SIZE AviReach::ReferenceSize() const
{
    return ctrl_.display.referenceSize;
}
bool AviReach::Deblocking() const
{
    return ctrl_.display.deblocking;
}
CRegistrySettings& AviReach::Registry() const
{
    return ctrl_.registry;
}
bool AviReach::IsUntrusted() const
{
    return ctrl_.IsUntrusted();
}
bool AviReach::Closing() const
{
    return ctrl_.closing;
}
HWND AviReach::ControlWindow() const
{
    return ctrl_.ControlWindow();
}
bool AviReach::OnWindowThread() const
{
    return ctrl_.OnWindowThread();
}
bool AviReach::PostCtrlMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ctrl_.PostCtrlMessage(message, wParam, lParam);
}
void AviReach::StartTimer(TimerId timer, UINT milliseconds) const
{
    ctrl_.StartTimer(timer, milliseconds);
}
void AviReach::StopTimer(TimerId timer) const
{
    ctrl_.StopTimer(timer);
}
void AviReach::PostWarning(Warning warning) const
{
    // The qualifier is needed, here and in the two calls below: inside a member of the same name,
    // the plain name would find the member.
    korvane::PostWarning(ctrl_, warning);
}
void AviReach::FireAviStatus(EAVIRecordState state) const
{
    ctrl_.Fire(HostEvent::OnAVIStatus, {static_cast<long>(state)});
}
void AviReach::FireRequestAviFileName(com::Variant& time) const
{
    ctrl_.Fire(HostEvent::OnRequestAVIFileName, {com::Variant::Reference(&time)});
}
WindowsFace& AviReach::Windows() const
{
    return ctrl_.windowsFace;
}
void AviReach::ApplyNotifySettings() const
{
    korvane::ApplyNotifySettings(ctrl_);
}
void AviReach::DrawStatusOverlay(const TAvSyncDrawInfo& info, int border, int caption) const
{
    korvane::DrawStatusOverlay(ctrl_.overlay, OverlayReach{ctrl_}, info, border, caption);
}
void* AviReach::DrawContext() const
{
    return &ctrl_;
}
// `context` must be the pointer that DrawContext gave, since the cast from void* checks nothing.
AviReach AviReach::OfDrawContext(void* context)
{
    return AviReach{*static_cast<CKorvaneCtrl*>(context)};
}

namespace {

Result DrawRecordedCaption(void* context, const AviRecDrawInfo* picture)
{
    const TAvSyncDrawInfo info{.dc = picture->dc,
                               .width = picture->width,
                               .height = picture->height,
                               .localTime = picture->localTime,
                               .seconds = picture->seconds};
    AviReach::OfDrawContext(context).DrawStatusOverlay(info, 0, kAviCaptionHeight);
    return kOk;
}

// Every change of state ends the file and the time-out of the state before.
void EnterState(AviState& avi, AviReach reach, EAVIRecordState state)
{
    {
        // A writer holds this lock from its check of the state to the end of its write, so it
        // cannot write into a file that is being closed here.
        const Lock guard{avi.lock};
        avi.status = state;
        // When `failed` is set, the writer that set it has posted the warning already; a second
        // one is held back.
        if (!CloseAviFile(avi) && !avi.failed)
            reach.PostWarning(Warning::AviFailed);
        // Only after the test above. Clearing it also voids a UM_AVI_FAILED still in the queue,
        // which would otherwise stop the next recording.
        avi.failed = false;
        avi.timeoutArmed = false;
        avi.soundMsSincePicture = 0;
    }
    // A running timer is stopped here; a UM_AVI_ARM_TIMEOUT still in the queue finds
    // `timeoutArmed` false and starts none.
    reach.StopTimer(TimerId::AviTimeout);
    reach.Windows().SetRecordState(ebutAVIConvert, state);
    reach.ApplyNotifySettings();
}

// Does nothing in any state but `from`, so late or repeated requests have no effect. The event
// comes last and outside the lock: the host's handler sees the new state and may call back into
// the control.
void ChangeState(AviState& avi, AviReach reach, EAVIRecordState from, EAVIRecordState to)
{
    if (avi.status != from)
        return;
    EnterState(avi, reach, to);
    reach.FireAviStatus(to);
}

// False when no file could be made. The host then hears the state that stays, as it does when a recording fails later.
bool StartRecording(AviState& avi, AviReach reach)
{
    // Not a failure: without media the start stays pending, and a recording that runs already
    // simply goes on.
    if (!avi.recorder || avi.status != eAVIStop)
        return true;
    if (!CanNameAviFile(avi, reach)) {
        reach.PostWarning(Warning::AviFailed);
        reach.FireAviStatus(eAVIStop);
        return false;
    }
    // Reached only when a file can be named; after a failure above, a pending start stays pending.
    avi.startPending = false;
    ChangeState(avi, reach, eAVIStop, eAVIRecord);
    return true;
}

void StopRecording(AviState& avi, AviReach reach)
{
    ChangeState(avi, reach, eAVIRecord, eAVIStop);
}

// A start asked for in OnConnectionOK cannot count on the notice of the first picture: that may have gone by already.
void BeginMedia(AviState& avi, AviReach reach)
{
    // The state must be eAVIStop first, because StartRecording passes over any other.
    ChangeState(avi, reach, eAVINone, eAVIStop);
    StartPendingAviRecording(avi, reach);
}

void EndMedia(AviState& avi, AviReach reach)
{
    // The host hears of the stop, if there was a recording; the step to eAVINone fires no event.
    StopRecording(avi, reach);
    EnterState(avi, reach, eAVINone);
}

// The new file has been begun already, so that no picture is lost; the host hears of it as a stop and a start.
void AnnounceRestart(const AviState& avi, AviReach reach)
{
    for (const EAVIRecordState state : {eAVIStop, eAVIRecord}) {
        // Read again before each event: if the host stops the recording in its handler for the
        // stop, no start is announced after it.
        if (avi.status == eAVIRecord)
            reach.FireAviStatus(state);
    }
}

// What a worker posted may be about a recording that has ended since.
bool StillHolds(AviState& avi, const bool& flag)
{
    // Workers change these flags under the lock. `flag` comes by reference so that it is read here
    // and not at the call.
    const Lock guard{avi.lock};
    return flag;
}

void ArmTimeout(AviState& avi, AviReach reach)
{
    // In 64 bits, as a LONG of seconds can overflow when multiplied: 3000000 seconds are
    // 3000000000 ms, which the timer's maximum then cuts to 2147483647. Zero or less starts no
    // timer.
    const int64_t ms = int64_t{avi.timeoutSeconds} * 1000;
    if (ms > 0 && StillHolds(avi, avi.timeoutArmed))
        reach.StartTimer(TimerId::AviTimeout, static_cast<UINT>(std::min<int64_t>(ms, USER_TIMER_MAXIMUM)));
}

void RequestFileName(AviReach reach, uint32_t seconds)
{
    TOSDateTime time;
    OSTime_SecondsToDate(seconds, &time);
    const LONG parts[] = {time.year, time.month, time.day, time.hour, time.minute, time.second};
    com::Variant array = com::Variant::Array(VT_I4, std::size(parts));
    if (const com::ArrayAccess<LONG> elements{array.parray})
        std::ranges::copy(parts, elements.Elements().begin());
    // The host is expected to set AVIFilePathName in its handler, which wakes the thread that
    // waits in AskHostForName.
    reach.FireRequestAviFileName(array);
}

} // namespace

void BindAviRecorder(HAvSync engine)
{
    // Without the recorder's settings, creating a recorder fails later and says so.
    IgnoreResult(AvSync_BindAviRecorder(engine));
}

void CreateAviRecorder(AviState& avi, AviReach reach)
{
    // The recorder keeps the control's address for its callback, so it has to be released before
    // the control goes.
    const TAviRecParam param{.onDraw = DrawRecordedCaption, .drawContext = reach.DrawContext(), .localTime = true};
    const Lock guard{avi.lock};
    // Without a recorder nothing is recorded, and the handle that stays null says so.
    (void)AvSync_CreateAviRecorder(CSharedAvSync::GetEngine(), avi.recorder.put(), &param);
}

void ReleaseAviRecorder(AviState& avi, AviReach reach)
{
    // Before the reset, because an open file is closed through the recorder. Without a recorder
    // there is no file, and the close does nothing.
    EnterState(avi, reach, eAVINone);
    const Lock guard{avi.lock};
    avi.recorder.reset();
}

void StartPendingAviRecording(AviState& avi, AviReach reach)
{
    if (avi.startPending)
        // A start that fails has told the host already.
        StartRecording(avi, reach);
}

com::Handled OnAviMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    AviState& avi = ctrl.avi;
    const AviReach reach{ctrl};
    // The time runs from the first input written, not from the start, and across all files of the
    // recording, as `timeoutArmed` stays set until the state changes.
    if (IsTimer(message, TimerId::AviTimeout)) {
        StopRecording(avi, reach);
        return 0;
    }
    switch (message.id) {
    case UM_AVI_RECORD_BUTTON:
        // wParam is the state to leave, not the one wanted: eAVIStop starts a recording and
        // eAVIRecord stops it.
        if (message.wParam == eAVIStop)
            StartRecording(avi, reach);
        else if (message.wParam == eAVIRecord)
            StopRecording(avi, reach);
        return 0;
    case UM_AVI_STATUS:
        if (message.wParam == eAVIStop)
            BeginMedia(avi, reach);
        return 0;
    case UM_AVI_FAILED:
        if (StillHolds(avi, avi.failed))
            StopRecording(avi, reach);
        return 0;
    case UM_AVI_STOP: EndMedia(avi, reach); return 0;
    case UM_AVI_START_WAITING: StartPendingAviRecording(avi, reach); return 0;
    case UM_AVI_RESTARTED: AnnounceRestart(avi, reach); return 0;
    case UM_AVI_ARM_TIMEOUT: ArmTimeout(avi, reach); return 0;
    case UM_AVI_FILE_NAME: RequestFileName(reach, message.wParam); return 0;
    }
    return com::kUnhandled;
}

LONG ClampAviFrameRate(LONG rate)
{
    return std::clamp<LONG>(rate, 1, 30);
}

LONG ClampAviSide(LONG pixels)
{
    // Both bounds are multiples of 8, so rounding down stays within them: 355 becomes 352, 10
    // becomes 64 and 3000 becomes 2048.
    return std::clamp<LONG>(pixels, 64, 2048) / 8 * 8;
}

// The file limits are brought into range where they are read: a time limit of 2 seconds counts as
// 5, while 0 means none. A size limit of 0 still ends a file shortly before 1900 MB.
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
    // An empty path brings back the default folder.
    return Run(
        [&] { registry.aviPath.SetBounded(com::View(newVal).empty() ? kDefaultRecordingFolder : newVal, MAX_PATH); });
}

STDMETHODIMP CKorvaneCtrl::put_AVIVideoFrameRate(LONG newVal)
{
    // Counts from the next file on, as PrepareAviSettings reads it when a file opens, and only
    // while AutoAVISettings is off.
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
        // The name before the event: a thread woken by `named` reads the name at once and would
        // otherwise claim the old one.
        avi.filePathName = newVal;
        avi.named.Set();
    });
}

STDMETHODIMP CKorvaneCtrl::StartAVIConversion(LONG* plRet)
{
    return Method(plRet, [&] {
        // Before there is media the call reports success, and BeginMedia makes the start later.
        // kCannotRecord means that no file could be named.
        if (avi.status == eAVINone)
            avi.startPending = true;
        return StartRecording(avi, AviReach{*this}) ? kDone : kCannotRecord;
    });
}

STDMETHODIMP CKorvaneCtrl::StopAVIConversion(LONG* plRet)
{
    return Method(plRet, [&] {
        // Also takes back a start that still waits for media, which StopRecording alone would
        // leave in place.
        avi.startPending = false;
        StopRecording(avi, AviReach{*this});
    });
}

} // namespace korvane
