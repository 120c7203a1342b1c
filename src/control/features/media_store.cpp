#include "control/features/media_store.h"

#include "control/connection.h"
#include "control/family.h"
#include "foundation/file/path.h"

namespace korvane {
namespace {

// The wParam of UM_RECORD_DISK. Its lParam is the failure that stopped a record.
enum RecordNews : WPARAM { kRecordStopped, kRecordStarted, kSizeLimited };

// Hands the news to the window thread, which fires the events.
struct NewsPoster {
    const CKorvaneCtrl& ctrl;

    void operator()(store_news::RecordStarted) const { ctrl.PostCtrlMessage(UM_RECORD_DISK, kRecordStarted); }
    void operator()(store_news::RecordStopped news) const
    {
        ctrl.PostCtrlMessage(UM_RECORD_DISK, kRecordStopped, news.failure);
    }
    void operator()(store_news::SizeLimited) const { ctrl.PostCtrlMessage(UM_RECORD_DISK, kSizeLimited); }
    void operator()(store_news::NeedsRepair) const { ctrl.PostCtrlMessage(UM_RECORD_ERROR); }
    void operator()(store_news::RepairDone news) const
    {
        ctrl.PostCtrlMessage(UM_MEDIADB_REPAIR_DONE, static_cast<WPARAM>(news.result), news.wholeDatabase);
    }
};

bool HasFourInputs(const CKorvaneCtrl& ctrl)
{
    return ctrl.family.modelType == esrv2KServer4Ch;
}

// Touching a share would hand the user's login to whichever server a page names.
bool IsForbidden(const CKorvaneCtrl& ctrl, BSTR path)
{
    return ctrl.IsUntrusted() && IsUncPath(com::View(path));
}

void ApplyStoreSettings(CKorvaneCtrl& ctrl)
{
    ctrl.mediaStore.service->ApplySettings();
}

void ApplyHierarchy(CKorvaneCtrl&)
{
    // The store keeps the setting it had when it refuses this one.
    IgnoreResult(MediaDB_SetHierarchyType(MediaStoreState::hierarchy));
}

void ApplyPreBufferSize(CKorvaneCtrl&)
{
    // The store keeps the setting it had when it refuses this one.
    IgnoreResult(MediaDB_SetPrebufferMemorySize(MediaStoreState::preBufferBytes >> 10));
}

LONG Outcome(StoreOutcome outcome)
{
    return static_cast<LONG>(outcome);
}

} // namespace

void InitMediaStore(CKorvaneCtrl& ctrl)
{
    // Only once, so that a later control does not undo what the host set through the exported function.
    if (static std::atomic<bool> applied{false}; !applied.exchange(true))
        ApplyHierarchy(ctrl);
    const auto tell = [&ctrl](const StoreNews& news) { std::visit(NewsPoster{ctrl}, news); };
    const auto isConnected = [&ctrl] {
        const EControlStatus status = ctrl.connection.status;
        return status == ctrlRunning || status == ctrlDisconnecting;
    };
    ctrl.mediaStore.service.emplace(ctrl.mediaStore, StoreService::Owner{tell, isConnected});
}

void ShutDownMediaStore(CKorvaneCtrl& ctrl)
{
    ctrl.mediaStore.service.reset();
}

void WriteMediaStoreFrame(CKorvaneCtrl& ctrl, const MediaFrame& frame)
{
    ctrl.mediaStore.service->Feed(frame);
}

void OnMediaStoreStreamEnd(CKorvaneCtrl& ctrl)
{
    ctrl.mediaStore.service->OnStreamEnd();
}

void OnMediaStoreModelChange(CKorvaneCtrl& ctrl, EServerModelType from, EServerModelType to)
{
    if ((from == esrv2KServer4Ch) != (to == esrv2KServer4Ch))
        ctrl.mediaStore.service->ChangeInputCount(to == esrv2KServer4Ch);
}

bool IsMediaDBRecording(const CKorvaneCtrl& ctrl)
{
    return ctrl.mediaStore.service->IsRecording();
}

com::Handled OnMediaStoreMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    const auto fire = [&](EDBStatusCode status, LONG detail) {
        ctrl.Fire(HostEvent::OnRecordStatus, {static_cast<LONG>(status), detail});
        return 0;
    };
    switch (message.id) {
    case UM_RECORD_DISK:
        if (message.wParam == kRecordStopped)
            return fire(eDBRecordStopped, message.lParam);
        return fire(message.wParam == kRecordStarted ? eDBRecordStarted : eDBSizeLimited, 0);
    case UM_RECORD_ERROR: return fire(eDBNeedsRepair, 0);
    case UM_MEDIADB_REPAIR_DONE:
        return fire(message.lParam ? eDBDatabaseRepaired : eDBLocationRepaired,
                    static_cast<Result>(message.wParam) == kOk);
    default: return com::kUnhandled;
    }
}

LONG ClampLocationSize(LONG kilobytes)
{
    return std::max(kilobytes, kCircularSlackKb);
}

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
KORVANE_GETTER(VARIANT_BOOL, IsRecording, IsMediaDBRecording(*this))
KORVANE_GETTER(LONG, MaxLocationSize, mediaStore.maxLocationKb)

STDMETHODIMP CKorvaneCtrl::put_MaxLocationSize(LONG newVal)
{
    return Run([&] { mediaStore.maxLocationKb = ClampLocationSize(newVal); });
}

STDMETHODIMP CKorvaneCtrl::SetDatabasePath(BSTR newVal, VARIANT_BOOL bAutoCreate, LONG* plRet)
{
    return Method(plRet, [&] {
        return Outcome(IsForbidden(*this, newVal)
                           ? StoreOutcome::BadPath
                           : mediaStore.service->SetDatabasePath(com::View(newVal), bAutoCreate));
    });
}

STDMETHODIMP CKorvaneCtrl::SetLocation(BSTR bstrLocation, VARIANT_BOOL bAutoCreate, LONG* plRet)
{
    return Method(plRet, [&] {
        return Outcome(mediaStore.service->SetLocation(com::View(bstrLocation), bAutoCreate, HasFourInputs(*this)));
    });
}

STDMETHODIMP CKorvaneCtrl::StartMediaRecord(EMediaType eMediaType, LONG* plRet)
{
    return StartMediaRecordEx(eMediaType, VARIANT_FALSE, plRet);
}

STDMETHODIMP CKorvaneCtrl::StartMediaRecordEx(EMediaType eMediaType, VARIANT_BOOL bEventRecord, LONG* plRet)
{
    return Method(plRet, [&] {
        return Outcome(
            mediaStore.service->Start(static_cast<RecordType>(eMediaType), bEventRecord, HasFourInputs(*this)));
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
    return Method(plRet, [&] {
        return Outcome(IsForbidden(*this, bstrDatabase) ? StoreOutcome::BadPath
                                                        : mediaStore.service->RepairDatabase(com::View(bstrDatabase)));
    });
}

} // namespace korvane
