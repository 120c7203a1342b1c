/*
 * Runs MP4 recording for the control and keeps the button, the host's event and the warnings in
 * step with it. The host's methods, the button and the end of the media all meet in StartRecording
 * and StopRecording. The recorder sits in Mp4State under a lock, because WriteMp4Frame uses it
 * while those functions put it in and take it out. A failed write only posts UM_MP4_RECORD_BUTTON,
 * and OnMp4Message then ends the recording.
 */
#include "control/features/mp4.h"

#include "control/connection.h"
#include "control/features/warnings.h"
#include "control/mp4_recording/mp4_recorder.h"
#include "control/registry_settings.h"
#include "control/windows_face.h"

namespace korvane {

// ---- What the recording reaches of the control ----

Mp4Settings Mp4Reach::LoadSettings(bool untrusted) const
{
    CRegistrySettings& registry = ctrl_.registry;
    // Must come before the fields are read, since it is what fills them from the registry.
    registry.LoadRecording();
    return {.folder = registry.mp4Path.Get(),
            .prefix = registry.mp4Prefix.Get(),
            .timedNames = registry.fileNameOfTime,
            .untrusted = untrusted,
            .maxFileSize = registry.maxMp4FileSize,
            .maxFileSeconds = registry.maxMp4FileSeconds};
}
bool Mp4Reach::IsUntrusted() const
{
    return ctrl_.IsUntrusted();
}
bool Mp4Reach::Closing() const
{
    return ctrl_.closing;
}
EMediaType Mp4Reach::CurrentMedia() const
{
    return ctrl_.connection.currentMedia;
}
void Mp4Reach::ShowRecordState(EAVIRecordState status) const
{
    ctrl_.windowsFace.SetRecordState(ebutMP4Convert, status);
}
void Mp4Reach::FireMp4Status(EAVIRecordState status) const
{
    ctrl_.Fire(HostEvent::OnMP4Status, {static_cast<long>(status)});
}
void Mp4Reach::PostFailureWarning(LPARAM detail) const
{
    PostWarning(ctrl_, Warning::Mp4Failed, detail);
}
bool Mp4Reach::PostCtrlMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ctrl_.PostCtrlMessage(message, wParam, lParam);
}
void Mp4Reach::StartTimer(TimerId timer, UINT milliseconds) const
{
    ctrl_.StartTimer(timer, milliseconds);
}
void Mp4Reach::StopTimer(TimerId timer) const
{
    ctrl_.StopTimer(timer);
}

namespace {

// Each tick flips mp4.blink, so a full cycle of on and off takes two seconds.
constexpr UINT kBlinkMs = 1000;
// With UM_MP4_RECORD_BUTTON: stop only a recording that has failed, not one that the host has started since.
constexpr LPARAM kAfterFailure = 1;

void Warn(Mp4Reach reach, Mp4Failure failure)
{
    // The warning's detail tells the host the kind of failure. Mp4Failure::None posts nothing, so
    // callers can pass in the result of Start or Stop untested.
    constexpr LPARAM kPathEmpty = -1, kRecordingFailed = 0, kDiskFullOrWriteFailed = 1;
    switch (failure) {
    case Mp4Failure::None: break;
    case Mp4Failure::NoPath: return reach.PostFailureWarning(kPathEmpty);
    case Mp4Failure::DiskLow:
    case Mp4Failure::Write: return reach.PostFailureWarning(kDiskFullOrWriteFailed);
    case Mp4Failure::Naming:
    case Mp4Failure::Other: return reach.PostFailureWarning(kRecordingFailed);
    }
}

void SetStatus(Mp4State& mp4, Mp4Reach reach, EAVIRecordState status)
{
    mp4.status = status;
    reach.ShowRecordState(status);
}

void AnnounceStatus(Mp4State& mp4, Mp4Reach reach, EAVIRecordState status)
{
    // The state is set before the event fires, so a handler that reads MP4Status finds the new
    // one.
    SetStatus(mp4, reach, status);
    reach.FireMp4Status(status);
}

std::unique_ptr<Mp4Recorder> ExchangeRecorder(Mp4State& mp4, std::unique_ptr<Mp4Recorder> recorder)
{
    const Lock guard{mp4.lock};
    // The lock covers only the exchange. The old recorder goes to the caller, which stops and
    // destroys it without holding up the thread that writes frames.
    return std::exchange(mp4.recorder, std::move(recorder));
}

// False when the recording could not start. The host then hears the state that stays, as it does when a recording
// fails later.
bool StartRecording(Mp4State& mp4, Mp4Reach reach)
{
    // A recording that already runs, or a control that is closing, counts as success and changes
    // nothing.
    if (mp4.status == eAVIRecord || reach.Closing())
        return true;
    // Whether the host is untrusted is settled here, while the settings are loaded only when the
    // recorder asks for them.
    auto recorder = std::make_unique<Mp4Recorder>(
        [reach, untrusted = reach.IsUntrusted()] { return reach.LoadSettings(untrusted); });
    // The recorder starts before it is put in place, so WriteMp4Frame never meets one that has not
    // started. After a failure it is simply destroyed.
    const Mp4Failure failure = recorder->Start();
    Warn(reach, failure);
    if (failure != Mp4Failure::None) {
        AnnounceStatus(mp4, reach, mp4.status);
        return false;
    }
    ExchangeRecorder(mp4, std::move(recorder));
    // The timer starts before the host is told: a handler that stops the recording at once then
    // also stops the timer.
    reach.StartTimer(TimerId::Mp4Blink, kBlinkMs);
    AnnounceStatus(mp4, reach, eAVIRecord);
    return true;
}

// False when there was no recording.
bool EndRecording(Mp4State& mp4, Mp4Reach reach)
{
    // Taking the recorder out first waits for a write in progress and makes later frames find
    // none, so nothing is written while it stops.
    const std::unique_ptr<Mp4Recorder> recorder = ExchangeRecorder(mp4, nullptr);
    if (!recorder)
        return false;
    Warn(reach, recorder->Stop());
    reach.StopTimer(TimerId::Mp4Blink);
    mp4.blink = false;
    return true;
}

void StopRecording(Mp4State& mp4, Mp4Reach reach)
{
    // The host hears eAVIStop only if there was a recording, so a second stop is silent.
    if (EndRecording(mp4, reach))
        AnnounceStatus(mp4, reach, eAVIStop);
}

bool HasFailed(Mp4State& mp4)
{
    const Lock guard{mp4.lock};
    // A recorder that is still in place but no longer records has failed, though mp4.status stays
    // eAVIRecord until it is taken out.
    return mp4.recorder && !mp4.recorder->IsRecording();
}

// The state is the one that the button showed.
void OnRecordButton(Mp4State& mp4, Mp4Reach reach, WPARAM state, LPARAM cause)
{
    // A button that showed eAVINone matches neither branch, so pressing it does nothing.
    if (state == eAVIStop)
        StartRecording(mp4, reach);
    else if (state == eAVIRecord && (cause != kAfterFailure || HasFailed(mp4)))
        StopRecording(mp4, reach);
}

void OnMediaEnd(Mp4State& mp4, Mp4Reach reach)
{
    StopRecording(mp4, reach);
    // The host may have started again in its handler.
    if (mp4.status != eAVIRecord)
        SetStatus(mp4, reach, eAVINone);
}

} // namespace

// Defined here, where Mp4Recorder is a complete type, as its unique_ptr needs in order to delete
// it.
Mp4State::Mp4State() = default;
Mp4State::~Mp4State() = default;

void WriteMp4Frame(Mp4State& mp4, Mp4Reach reach, const MediaFrame& frame)
{
    // Held through the whole write, so that EndRecording cannot take the recorder away and destroy
    // it meanwhile.
    const Lock guard{mp4.lock};
    Mp4Recorder* recorder = mp4.recorder.get();
    if (!recorder || !recorder->IsRecording())
        return;
    // The flag is false only when the connection carries audio alone. A failure is posted because
    // stopping here would destroy the recorder while it is in use.
    if (recorder->Write(frame, reach.CurrentMedia() != eMediaAudio) != Mp4Failure::None)
        reach.PostCtrlMessage(UM_MP4_RECORD_BUTTON, eAVIRecord, kAfterFailure);
}

void FinishMp4Recording(Mp4State& mp4, Mp4Reach reach)
{
    // Unlike StopRecording, this leaves the host without an event: only the state and the button
    // change.
    EndRecording(mp4, reach);
    SetStatus(mp4, reach, eAVINone);
}

com::Handled OnMp4Message(CKorvaneCtrl& ctrl, const com::Message& message)
{
    Mp4State& mp4 = ctrl.mp4;
    const Mp4Reach reach{ctrl};
    if (message.id == UM_MP4_RECORD_BUTTON) {
        OnRecordButton(mp4, reach, message.wParam, message.lParam);
    } else if (message.id == UM_MP4_STATUS) {
        // Only a control without a state moves to eAVIStop, so a message that comes late cannot
        // overwrite a running recording.
        if (message.wParam == eAVIStop && mp4.status == eAVINone)
            AnnounceStatus(mp4, reach, eAVIStop);
    } else if (message.id == UM_MP4_STOP) {
        OnMediaEnd(mp4, reach);
    } else if (IsTimer(message, TimerId::Mp4Blink)) {
        mp4.blink = !mp4.blink;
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
    // An empty string chooses the default folder, while null is passed on as it is. With MAX_PATH
    // at 260, a path of 260 characters is accepted and one of 261 is refused above.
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
        // Without a window, StartRecording is not called and the host still gets kDone.
        // kCannotRecord means that a start was tried and failed.
        return !ControlWindow() || StartRecording(mp4, Mp4Reach{*this}) ? kDone : kCannotRecord;
    });
}

STDMETHODIMP CKorvaneCtrl::StopMP4Conversion(LONG* plRet)
{
    return Method(plRet, [&] { StopRecording(mp4, Mp4Reach{*this}); });
}

} // namespace korvane
