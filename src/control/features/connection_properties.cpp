// The properties that shape a connection, and those that report on it.
#include "control/connection.h"

#include "control/display.h"
#include "control/family.h"
#include "control/features/engine.h"
#include "control/features/polling.h"
#include "control/registry_settings.h"
#include "control/server.h"

namespace korvane {
namespace {

// Polling has no transport, media or stream to choose.
void RestartStream(CKorvaneCtrl& ctrl)
{
    if (!IsSingleJpegMode(ctrl))
        RestartConnection(ctrl);
}

void SendTimeouts(CKorvaneCtrl& ctrl, uint32_t which)
{
    const TStreamMgrOption options{
        .mask = which | (ctrl.server.siteReady ? kStreamOptionUseTransportFactory : 0),
        .connectTimeoutSeconds = ctrl.connection.ConnectTimeout() / 1000,
        .readWriteTimeoutSeconds = ctrl.connection.ReadWriteTimeout() / 1000,
    };
    if (ctrl.engine.manager)
        // A setting the manager refuses keeps the one it had.
        IgnoreResult(StreamMgr_SetOptions(ctrl.engine.manager.get(), &options));
}

template <typename Value>
void ChangePictureRequest(CKorvaneCtrl& ctrl, std::atomic<Value>& setting, Value value)
{
    if (Change(setting, value) && ctrl.connection.status == ctrlRunning)
        RestartConnection(ctrl);
}

} // namespace

KORVANE_PROPERTY(VARIANT_BOOL, DarwinConnection, connection.darwin)
KORVANE_PROPERTY(VARIANT_BOOL, ReadSettingByParam, connection.readSettingByParam)
KORVANE_PROPERTY(VARIANT_BOOL, AutoStartConnection, connection.autoStart)
KORVANE_PROPERTY(VARIANT_BOOL, AutoReconnect, connection.autoReconnect)
KORVANE_PROPERTY(LONG, ReconnectionWait, connection.reconnectionWaitMs)
KORVANE_PROPERTY(LONG, StreamingBufferTime, connection.streamingBufferTime)
KORVANE_PROPERTY(LONG, JpegSecsPerFrame, registry.jpegSecsPerFrame)

KORVANE_GETTER(EConnProtocol, CurrentProtocol, connection.currentProtocol)
KORVANE_GETTER(EMediaType, CurrentMediaType, connection.currentMedia)
KORVANE_GETTER(LONG, CurrentVideoPort, connection.videoPort)
KORVANE_GETTER(LONG, CurrentAudioPort, connection.audioPort)

KORVANE_GETTER(EConnProtocol, ConnectionProtocol, connection.wantedProtocol)
KORVANE_GETTER(EMediaType, MediaType, connection.wantedMedia)
KORVANE_GETTER(EDualStreamOption, ViewStream, connection.viewStream)
KORVANE_GETTER(EStreamingOption, StreamingOption, registry.streamingOption)
KORVANE_GETTER(EVideoSize2K, VideoSize2K, connection.videoSize2K)
KORVANE_GETTER(EVideoQuality2K, VideoQuality2K, connection.videoQuality2K)
KORVANE_GETTER(LONG, MaxReconnectionCount, connection.maxReconnections)
KORVANE_GETTER(LONG, ConnectionTimeout, connection.connectTimeoutMs)
KORVANE_GETTER(LONG, ReadWriteTimeout, connection.readWriteTimeoutMs)

STDMETHODIMP CKorvaneCtrl::put_ConnectionProtocol(EConnProtocol newVal)
{
    if (newVal == eProtNone || !Change(connection.wantedProtocol, newVal))
        return S_OK;
    connection.protocolInUse = newVal;
    return Run([&] { RestartStream(*this); });
}

STDMETHODIMP CKorvaneCtrl::put_MediaType(EMediaType newVal)
{
    connection.readSettingByParam = true;
    connection.wantedMedia = newVal;
    return Run([&] { RestartStream(*this); });
}

STDMETHODIMP CKorvaneCtrl::put_ViewStream(EDualStreamOption newVal)
{
    return Run([&] {
        if (Change(connection.viewStream, newVal) && IsServerFamily(*this, Family::K7DualStream))
            RestartStream(*this);
    });
}

STDMETHODIMP CKorvaneCtrl::put_StreamingOption(EStreamingOption newVal)
{
    if (newVal == registry.streamingOption)
        return S_OK;
    return Run([&] {
        RestartConnection(*this, [&] { registry.streamingOption = newVal; });
        ApplyControlType(*this);
    });
}

STDMETHODIMP CKorvaneCtrl::put_VideoSize2K(EVideoSize2K newVal)
{
    return Run([&] { ChangePictureRequest(*this, connection.videoSize2K, newVal); });
}

STDMETHODIMP CKorvaneCtrl::put_VideoQuality2K(EVideoQuality2K newVal)
{
    return Run([&] { ChangePictureRequest(*this, connection.videoQuality2K, newVal); });
}

STDMETHODIMP CKorvaneCtrl::put_MaxReconnectionCount(LONG newVal)
{
    connection.maxReconnections = newVal;
    connection.reconnections = 0;
    return S_OK;
}

STDMETHODIMP CKorvaneCtrl::put_ConnectionTimeout(LONG newVal)
{
    connection.connectTimeoutMs = newVal;
    return Run([&] { SendTimeouts(*this, kStreamOptionConnectTimeout); });
}

STDMETHODIMP CKorvaneCtrl::put_ReadWriteTimeout(LONG newVal)
{
    connection.readWriteTimeoutMs = newVal;
    return Run([&] { SendTimeouts(*this, kStreamOptionReadWriteTimeout); });
}

// The members that only the vtable has.

STDMETHODIMP CKorvaneCtrl::SelectProtocolUnlessHttp(EConnProtocol eProtocol)
{
    return eProtocol == eProtHTTP ? S_OK : put_ConnectionProtocol(eProtocol);
}

STDMETHODIMP CKorvaneCtrl::SelectProtocol(EConnProtocol eProtocol)
{
    return put_ConnectionProtocol(eProtocol);
}

STDMETHODIMP CKorvaneCtrl::GetFirstReserved(LONG* pVal)
{
    return Give(pVal, 0);
}

STDMETHODIMP CKorvaneCtrl::GetSecondReserved(LONG* pVal)
{
    return Give(pVal, 0);
}

STDMETHODIMP CKorvaneCtrl::GetVideoProtocol(EConnProtocol* pVal)
{
    return get_CurrentProtocol(pVal);
}

STDMETHODIMP CKorvaneCtrl::GetAudioProtocol(EConnProtocol* pVal)
{
    return get_CurrentProtocol(pVal);
}

STDMETHODIMP CKorvaneCtrl::GetDirectTransport(VARIANT_BOOL* pVal)
{
    return Give(pVal, com::ToVariantBool(connection.protocolInUse != eProtHTTP));
}

STDMETHODIMP CKorvaneCtrl::SetDirectTransport(VARIANT_BOOL bDirect)
{
    if ((bDirect != VARIANT_FALSE) == (connection.protocolInUse != eProtHTTP))
        return S_OK;
    const EConnProtocol wanted = connection.wantedProtocol;
    connection.protocolInUse = !bDirect ? eProtHTTP : wanted == eProtHTTP ? eProtTCP : wanted;
    return Run([&] { RestartStream(*this); });
}

} // namespace korvane
