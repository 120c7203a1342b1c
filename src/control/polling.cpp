/*
 * Reports no poller running and does nothing on connect or stop; only the single-JPEG test reads
 * the control's state.
 */
#include "control/polling.h"

#include "control/frames.h"
#include "control/registry_settings.h"
#include "control/windows/motion_editor.h"

namespace korvane {

bool IsPollerRunning(const CKorvaneCtrl&)
{
    return false;
}

bool ConnectJpegPolling(CKorvaneCtrl&)
{
    return false;
}

bool DisconnectJpegPolling(CKorvaneCtrl&)
{
    return false;
}

void StopPolling(CKorvaneCtrl&) {}

void StartJpegPollingThread(CKorvaneCtrl&) {}

void OnPollingConnectionClosed(CKorvaneCtrl&) {}

bool IsSingleJpegMode(const CKorvaneCtrl& ctrl)
{
    // Motion editing or packet input turns the mode off even while the registry option still
    // selects it.
    return ctrl.registry.streamingOption == eStOpSingleJpeg && !IsMotionEditMode(ctrl) && !ctrl.frames.packetInput;
}

} // namespace korvane
