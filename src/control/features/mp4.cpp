#include "control/features/mp4.h"

#include "control/connection.h"
#include "control/features/warnings.h"
#include "control/mp4_recording/mp4_recorder.h"
#include "control/registry_settings.h"
#include "control/windows_face.h"

namespace korvane {
namespace {

constexpr UINT kBlinkMs = 1000;
// With UM_MP4_RECORD_BUTTON: stop only a recording that has failed, not one that the host has started since.
constexpr LPARAM kAfterFailure = 1;

Mp4Settings LoadSettings(CKorvaneCtrl& ctrl, bool untrusted)
{
    CRegistrySettings& registry = ctrl.registry;
    registry.LoadRecording();
    return {.folder = registry.mp4Path.Get(),
            .prefix = registry.mp4Prefix.Get(),
            .timedNames = registry.fileNameOfTime,
            .untrusted = untrusted,
            .maxFileSize = registry.maxMp4FileSize,
            .maxFileSeconds = registry.maxMp4FileSeconds};
}

void Warn(CKorvaneCtrl& ctrl, Mp4Failure failure)
{
    constexpr LPARAM kPathEmpty = -1, kRecordingFailed = 0, kDiskFullOrWriteFailed = 1;
    switch (failure) {
    case Mp4Failure::None: break;
    case Mp4Failure::NoPath: return PostWarning(ctrl, Warning::Mp4Failed, kPathEmpty);
    case Mp4Failure::DiskLow:
    case Mp4Failure::Write: return PostWarning(ctrl, Warning::Mp4Failed, kDiskFullOrWriteFailed);
    case Mp4Failure::Naming:
    case Mp4Failure::Other: return PostWarning(ctrl, Warning::Mp4Failed, kRecordingFailed);
    }
}

void SetStatus(CKorvaneCtrl& ctrl, EAVIRecordState status)
{
    ctrl.mp4.status = status;
    ctrl.windowsFace.SetRecordState(ebutMP4Convert, status);
}

void AnnounceStatus(CKorvaneCtrl& ctrl, EAVIRecordState status)
{
    SetStatus(ctrl, status);
    ctrl.Fire(HostEvent::OnMP4Status, {static_cast<long>(status)});
}

std::unique_ptr<Mp4Recorder> ExchangeRecorder(Mp4State& mp4, std::unique_ptr<Mp4Recorder> recorder)
{
    const Lock guard{mp4.lock};
    return std::exchange(mp4.recorder, std::move(recorder));
}

// False when the recording could not start. The host then hears the state that stays, as it does when a recording
// fails later.
bool StartRecording(CKorvaneCtrl& ctrl)
{
    if (ctrl.mp4.status == eAVIRecord || ctrl.closing)
        return true;
    auto recorder = std::make_unique<Mp4Recorder>(
        [&ctrl, untrusted = ctrl.IsUntrusted()] { return LoadSettings(ctrl, untrusted); });
    const Mp4Failure failure = recorder->Start();
    Warn(ctrl, failure);
    if (failure != Mp4Failure::None) {
        AnnounceStatus(ctrl, ctrl.mp4.status);
        return false;
    }
    ExchangeRecorder(ctrl.mp4, std::move(recorder));
    ctrl.StartTimer(TimerId::Mp4Blink, kBlinkMs);
    AnnounceStatus(ctrl, eAVIRecord);
    return true;
}

// False when there was no recording.
bool EndRecording(CKorvaneCtrl& ctrl)
{
    const std::unique_ptr<Mp4Recorder> recorder = ExchangeRecorder(ctrl.mp4, nullptr);
    if (!recorder)
        return false;
    Warn(ctrl, recorder->Stop());
    ctrl.StopTimer(TimerId::Mp4Blink);
    ctrl.mp4.blink = false;
    return true;
}

void StopRecording(CKorvaneCtrl& ctrl)
{
    if (EndRecording(ctrl))
        AnnounceStatus(ctrl, eAVIStop);
}

bool HasFailed(Mp4State& mp4)
{
    const Lock guard{mp4.lock};
    return mp4.recorder && !mp4.recorder->IsRecording();
}

// The state is the one that the button showed.
void OnRecordButton(CKorvaneCtrl& ctrl, WPARAM state, LPARAM cause)
{
    if (state == eAVIStop)
        StartRecording(ctrl);
    else if (state == eAVIRecord && (cause != kAfterFailure || HasFailed(ctrl.mp4)))
        StopRecording(ctrl);
}

void OnMediaEnd(CKorvaneCtrl& ctrl)
{
    StopRecording(ctrl);
    // The host may have started again in its handler.
    if (ctrl.mp4.status != eAVIRecord)
        SetStatus(ctrl, eAVINone);
}

} // namespace

Mp4State::Mp4State() = default;
Mp4State::~Mp4State() = default;

void WriteMp4Frame(CKorvaneCtrl& ctrl, const MediaFrame& frame)
{
    const Lock guard{ctrl.mp4.lock};
    Mp4Recorder* recorder = ctrl.mp4.recorder.get();
    if (!recorder || !recorder->IsRecording())
        return;
    if (recorder->Write(frame, ctrl.connection.currentMedia != eMediaAudio) != Mp4Failure::None)
        ctrl.PostCtrlMessage(UM_MP4_RECORD_BUTTON, eAVIRecord, kAfterFailure);
}

void FinishMp4Recording(CKorvaneCtrl& ctrl)
{
    EndRecording(ctrl);
    SetStatus(ctrl, eAVINone);
}

com::Handled OnMp4Message(CKorvaneCtrl& ctrl, const com::Message& message)
{
    if (message.id == UM_MP4_RECORD_BUTTON) {
        OnRecordButton(ctrl, message.wParam, message.lParam);
    } else if (message.id == UM_MP4_STATUS) {
        if (message.wParam == eAVIStop && ctrl.mp4.status == eAVINone)
            AnnounceStatus(ctrl, eAVIStop);
    } else if (message.id == UM_MP4_STOP) {
        OnMediaEnd(ctrl);
    } else if (IsTimer(message, TimerId::Mp4Blink)) {
        ctrl.mp4.blink = !ctrl.mp4.blink;
    } else {
        return com::kUnhandled;
    }
    return 0;
}

KORVANE_GETTER(EAVIRecordState, MP4Status, mp4.status)
KORVANE_GETTER(VARIANT_BOOL, MP4Conversion, mp4.buttonShown)
KORVANE_GETTER(BSTR, MP4Path, registry.mp4Path)
KORVANE_GETTER(BSTR, MP4Prefix, registry.mp4Prefix)

STDMETHODIMP CKorvaneCtrl::put_MP4Conversion(VARIANT_BOOL newVal)
{
    return Run([&] {
        mp4.buttonShown = newVal;
        windowsFace.SetButtonMask(ebutMP4Convert, newVal ? ebutMP4Convert : 0);
    });
}

// A path cut short would record somewhere else, so a longer one is refused.
STDMETHODIMP CKorvaneCtrl::put_MP4Path(BSTR newVal)
{
    if (com::View(newVal).size() > MAX_PATH)
        return E_INVALIDARG;
    return Run([&] { registry.mp4Path.SetBounded(newVal && !*newVal ? kDefaultRecordingFolder : newVal, MAX_PATH); });
}

STDMETHODIMP CKorvaneCtrl::put_MP4Prefix(BSTR newVal)
{
    if (com::View(newVal).size() > MAX_PATH)
        return E_INVALIDARG;
    return Run([&] { registry.mp4Prefix.SetBounded(newVal && !*newVal ? kDefaultRecordingPrefix : newVal, MAX_PATH); });
}

STDMETHODIMP CKorvaneCtrl::StartMP4Conversion(LONG* plRet)
{
    return Method(plRet, [&] {
        if (IsRestrictedProcess())
            return kProcessRestricted;
        return !ControlWindow() || StartRecording(*this) ? kDone : kCannotRecord;
    });
}

STDMETHODIMP CKorvaneCtrl::StopMP4Conversion(LONG* plRet)
{
    return Method(plRet, [&] { StopRecording(*this); });
}

} // namespace korvane
