#include "control/media_store.h"

namespace korvane {

void InitMediaStore(CKorvaneCtrl&) {}

void ShutDownMediaStore(CKorvaneCtrl&) {}

void WriteMediaStoreFrame(CKorvaneCtrl&, const TDataPacketInfoEx&) {}

void OnMediaStoreStreamEnd(CKorvaneCtrl&) {}

void OnMediaStoreModelChange(CKorvaneCtrl&, EServerModelType, EServerModelType) {}

bool IsMediaDBRecording(const CKorvaneCtrl&)
{
    return false;
}

com::Handled OnMediaStoreMessage(CKorvaneCtrl&, const com::Message&)
{
    return com::kUnhandled;
}

LONG ClampLocationSize(LONG kilobytes)
{
    return std::max<LONG>(kilobytes, 3072);
}

KORVANE_PROPERTY(LONG, IndexSize, mediaStore.indexSize)
KORVANE_PROPERTY(LONG, MaxFileSize, mediaStore.maxFileSize)
KORVANE_PROPERTY(VARIANT_BOOL, CircularMode, mediaStore.circular)
KORVANE_PROPERTY(LONG, PreEventTime, mediaStore.preEventSeconds)
KORVANE_PROPERTY(LONG, PostEventTime, mediaStore.postEventSeconds)
KORVANE_PROPERTY(LONG, EventTypes, mediaStore.eventTypes)
KORVANE_PROPERTY(VARIANT_BOOL, DBHierarchy, MediaStoreState::hierarchy)
KORVANE_PROPERTY(LONG, PreBufferMemorySize, MediaStoreState::preBufferBytes)
KORVANE_GETTER(BSTR, DatabasePath, mediaStore.databasePath)
KORVANE_GETTER(BSTR, Location, mediaStore.location)
KORVANE_GETTER(VARIANT_BOOL, IsRecording, IsMediaDBRecording(*this))
KORVANE_GETTER(LONG, MaxLocationSize, mediaStore.maxLocationKb)

STDMETHODIMP CKorvaneCtrl::put_MaxLocationSize(LONG newVal)
{
    return Run([&] { mediaStore.maxLocationKb = ClampLocationSize(newVal); });
}

STDMETHODIMP CKorvaneCtrl::get_MediaRecord(VARIANT_BOOL*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::SetDatabasePath(BSTR, VARIANT_BOOL, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::SetLocation(BSTR, VARIANT_BOOL, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::StartMediaRecord(EMediaType, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::StartMediaRecordEx(EMediaType, VARIANT_BOOL, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::StopMediaRecord(LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::RepairLocation(BSTR, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::RepairDatabase(BSTR, LONG*)
{
    return E_NOTIMPL;
}

} // namespace korvane
