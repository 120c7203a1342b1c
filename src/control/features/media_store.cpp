/*
 * Carries the control's COM members to the recording service and brings the service's news back to
 * the host. A call goes down through mediaStore.service, and its outcome comes back as the
 * method's LONG result. News travels the other way: the service calls the function that
 * InitMediaStore gave it, NewsPoster posts a message, and OnMediaStoreMessage fires
 * OnRecordStatus. The service is used without testing the optional, so these calls must fall
 * between InitMediaStore and ShutDownMediaStore. The hierarchy and the pre-buffer size are static,
 * so all controls in the process share them.
 */
#include "control/features/media_store.h"

#include "control/connection.h"
#include "control/family.h"
#include "foundation/file/path.h"

namespace korvane {

// ---- What the store's front end reaches of the control ----

bool MediaStoreReach::IsUntrusted() const
{
    return ctrl_.IsUntrusted();
}
bool MediaStoreReach::HasFourInputs() const
{
    return ctrl_.family.modelType == esrv2KServer4Ch;
}
EControlStatus MediaStoreReach::ConnectionStatus() const
{
    return ctrl_.connection.status;
}
bool MediaStoreReach::PostCtrlMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ctrl_.PostCtrlMessage(message, wParam, lParam);
}
void MediaStoreReach::FireRecordStatus(EDBStatusCode status, LONG detail) const
{
    ctrl_.Fire(HostEvent::OnRecordStatus, {static_cast<LONG>(status), detail});
}

namespace {

// The wParam of UM_RECORD_DISK. Its lParam is the failure that stopped a record.
enum RecordNews : WPARAM { kRecordStopped, kRecordStarted, kSizeLimited };

// Hands the news to the window thread, which fires the events.
struct NewsPoster {
    MediaStoreReach reach;

    // One overload for each kind of news, since std::visit does not compile while an alternative
    // of StoreNews has none.
    void operator()(store_news::RecordStarted) const { reach.PostCtrlMessage(UM_RECORD_DISK, kRecordStarted); }
    void operator()(store_news::RecordStopped news) const
    {
        reach.PostCtrlMessage(UM_RECORD_DISK, kRecordStopped, news.failure);
    }
    void operator()(store_news::SizeLimited) const { reach.PostCtrlMessage(UM_RECORD_DISK, kSizeLimited); }
    void operator()(store_news::NeedsRepair) const { reach.PostCtrlMessage(UM_RECORD_ERROR); }
    void operator()(store_news::RepairDone news) const
    {
        // The result and the scope of the repair share one message: OnMediaStoreMessage compares
        // wParam with kOk and picks the status by lParam.
        reach.PostCtrlMessage(UM_MEDIADB_REPAIR_DONE, static_cast<WPARAM>(news.result), news.wholeDatabase);
    }
};

// Touching a share would hand the user's login to whichever server a page names.
bool IsForbidden(MediaStoreReach reach, BSTR path)
{
    // Both conditions must hold: a page may still name a path that is not a share, and a host that
    // is not untrusted may name a share.
    return reach.IsUntrusted() && IsUncPath(com::View(path));
}

void ApplyHierarchy()
{
    // The store keeps the setting it had when it refuses this one.
    IgnoreResult(MediaDB_SetHierarchyType(MediaStoreState::hierarchy));
}

// The puts of the properties below hand their control to these three.
void ApplyStoreSettings(CKorvaneCtrl& ctrl)
{
    ctrl.mediaStore.service->ApplySettings();
}

// This overload gives the property below the signature it needs. The control goes unused because
// the setting belongs to the process.
void ApplyHierarchy(CKorvaneCtrl&)
{
    ApplyHierarchy();
}

// The property counts bytes and the store is handed units of 1024, so the default of 2097152
// becomes 2048. The shift drops the remainder: 1023 bytes become 0.
void ApplyPreBufferSize(CKorvaneCtrl&)
{
    // The store keeps the setting it had when it refuses this one.
    IgnoreResult(MediaDB_SetPrebufferMemorySize(MediaStoreState::preBufferBytes >> 10));
}

// The numbers of StoreOutcome reach the host unchanged, so renumbering them changes what its
// scripts see.
LONG Outcome(StoreOutcome outcome)
{
    return static_cast<LONG>(outcome);
}

} // namespace

void InitMediaStore(MediaStoreState& store, MediaStoreReach reach)
{
    // Only once, so that a later control does not undo what the host set through the exported function.
    if (static std::atomic<bool> applied{false}; !applied.exchange(true))
        ApplyHierarchy();
    const auto tell = [reach](const StoreNews& news) { std::visit(NewsPoster{reach}, news); };
    // The status is read afresh at each call. A connection that is closing still counts as
    // connected, so the answer turns false only when the status has left ctrlDisconnecting.
    const auto isConnected = [reach] {
        const EControlStatus status = reach.ConnectionStatus();
        return status == ctrlRunning || status == ctrlDisconnecting;
    };
    store.service.emplace(store, StoreService::Owner{tell, isConnected});
}

void ShutDownMediaStore(MediaStoreState& store)
{
    // Destroys the service and leaves the optional empty. A frame or a host call that came here
    // afterwards would dereference nothing.
    store.service.reset();
}

void WriteMediaStoreFrame(MediaStoreState& store, const MediaFrame& frame)
{
    store.service->Feed(frame);
}

void OnMediaStoreStreamEnd(MediaStoreState& store)
{
    store.service->OnStreamEnd();
}

void OnMediaStoreModelChange(MediaStoreState& store, EServerModelType from, EServerModelType to)
{
    // Acts only when the change crosses the four-input model: from another model to
    // esrv2KServer4Ch passes true, the way back passes false, and a change between two other
    // models does nothing. The new model comes as an argument because the control's own field
    // still holds the old one.
    if ((from == esrv2KServer4Ch) != (to == esrv2KServer4Ch))
        store.service->ChangeInputCount(to == esrv2KServer4Ch);
}

bool IsMediaDBRecording(const MediaStoreState& store)
{
    return store.service->IsRecording();
}

com::Handled OnMediaStoreMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    // Returning 0 marks the message as handled, so each case can fire its event and return in one
    // step.
    const auto fire = [reach = MediaStoreReach{ctrl}](EDBStatusCode status, LONG detail) {
        reach.FireRecordStatus(status, detail);
        return 0;
    };
    switch (message.id) {
    case UM_RECORD_DISK:
        // Only a stopped record carries a detail, its failure. The other two kinds of news report
        // 0.
        if (message.wParam == kRecordStopped)
            return fire(eDBRecordStopped, message.lParam);
        return fire(message.wParam == kRecordStarted ? eDBRecordStarted : eDBSizeLimited, 0);
    case UM_RECORD_ERROR: return fire(eDBNeedsRepair, 0);
    case UM_MEDIADB_REPAIR_DONE:
        // A non-zero lParam means the whole database was repaired, otherwise one location. The
        // detail is 1 when the result is kOk and 0 for any failure.
        return fire(message.lParam ? eDBDatabaseRepaired : eDBLocationRepaired,
                    static_cast<Result>(message.wParam) == kOk);
    default: return com::kUnhandled;
    }
}

LONG ClampLocationSize(LONG kilobytes)
{
    // There is only a lower bound: a smaller or negative size becomes kCircularSlackKb, and a
    // larger one passes unchanged.
    return std::max(kilobytes, kCircularSlackKb);
}

// IndexSize and MaxFileSize name no function to apply them, unlike the settings after them.
// MaxLocationSize has only its getter here, because its put has to clamp the value.
KORVANE_PROPERTY(LONG, IndexSize, mediaStore.indexSize)
KORVANE_PROPERTY(LONG, MaxFileSize, mediaStore.maxFileSize)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, CircularMode, mediaStore.circular, ApplyStoreSettings)
KORVANE_APPLIED_PROPERTY(LONG, PreEventTime, mediaStore.preEventSeconds, ApplyStoreSettings)
KORVANE_APPLIED_PROPERTY(LONG, PostEventTime, mediaStore.postEventSeconds, ApplyStoreSettings)
KORVANE_APPLIED_PROPERTY(LONG, EventTypes, mediaStore.eventTypes, ApplyStoreSettings)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, DBHierarchy, MediaStoreState::hierarchy, ApplyHierarchy)
KORVANE_APPLIED_PROPERTY(LONG, PreBufferMemorySize, MediaStoreState::preBufferBytes, ApplyPreBufferSize)
KORVANE_GETTER(BSTR, DatabasePath, mediaStore.service->DatabasePath())
KORVANE_GETTER(BSTR, Location, mediaStore.service->LocationName())
KORVANE_GETTER(VARIANT_BOOL, MediaRecord, mediaStore.service->IsSetUp())
KORVANE_GETTER(VARIANT_BOOL, IsRecording, IsMediaDBRecording(mediaStore))
KORVANE_GETTER(LONG, MaxLocationSize, mediaStore.maxLocationKb)

STDMETHODIMP CKorvaneCtrl::put_MaxLocationSize(LONG newVal)
{
    return Run([&] { mediaStore.maxLocationKb = ClampLocationSize(newVal); });
}

STDMETHODIMP CKorvaneCtrl::SetDatabasePath(BSTR newVal, VARIANT_BOOL bAutoCreate, LONG* plRet)
{
    // The path is checked before the service sees it, so a forbidden one is answered with BadPath
    // and is never opened.
    return Method(plRet, [&] {
        return Outcome(IsForbidden(MediaStoreReach{*this}, newVal)
                           ? StoreOutcome::BadPath
                           : mediaStore.service->SetDatabasePath(com::View(newVal), bAutoCreate));
    });
}

STDMETHODIMP CKorvaneCtrl::SetLocation(BSTR bstrLocation, VARIANT_BOOL bAutoCreate, LONG* plRet)
{
    return Method(plRet, [&] {
        return Outcome(mediaStore.service->SetLocation(com::View(bstrLocation), bAutoCreate,
                                                       MediaStoreReach{*this}.HasFourInputs()));
    });
}

STDMETHODIMP CKorvaneCtrl::StartMediaRecord(EMediaType eMediaType, LONG* plRet)
{
    return StartMediaRecordEx(eMediaType, VARIANT_FALSE, plRet);
}

STDMETHODIMP CKorvaneCtrl::StartMediaRecordEx(EMediaType eMediaType, VARIANT_BOOL bEventRecord, LONG* plRet)
{
    // The cast requires EMediaType and RecordType to give the same numbers to the same media. The
    // count of inputs is taken at the moment of the call.
    return Method(plRet, [&] {
        return Outcome(mediaStore.service->Start(static_cast<RecordType>(eMediaType), bEventRecord,
                                                 MediaStoreReach{*this}.HasFourInputs()));
    });
}

STDMETHODIMP CKorvaneCtrl::StopMediaRecord(LONG* plRet)
{
    return Method(plRet, [&] { mediaStore.service->Stop(); });
}

STDMETHODIMP CKorvaneCtrl::RepairLocation(BSTR bstrLocation, LONG* plRet)
{
    return Method(plRet, [&] { return Outcome(mediaStore.service->RepairLocation(com::View(bstrLocation))); });
}

STDMETHODIMP CKorvaneCtrl::RepairDatabase(BSTR bstrDatabase, LONG* plRet)
{
    // A repair touches the path just as opening it does, so it needs the same check as
    // SetDatabasePath.
    return Method(plRet, [&] {
        return Outcome(IsForbidden(MediaStoreReach{*this}, bstrDatabase)
                           ? StoreOutcome::BadPath
                           : mediaStore.service->RepairDatabase(com::View(bstrDatabase)));
    });
}

} // namespace korvane
