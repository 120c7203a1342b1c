/*
 * Leaves every message unhandled, answers the stream commands with E_NOTIMPL, and derives a
 * duration from the control's range.
 */
#include "control/playback.h"

namespace korvane {

com::Handled OnPlaybackMessage(CKorvaneCtrl&, const com::Message&)
{
    return com::kUnhandled;
}

uint32_t PlaybackDuration(const CKorvaneCtrl& ctrl)
{
    const uint32_t start = ctrl.playback.rangeStart;
    const uint32_t end = ctrl.playback.rangeEnd;
    // Unsigned subtraction would wrap, so a range from 50 to 20 gives 0.
    return end > start ? end - start : 0;
}

STDMETHODIMP CKorvaneCtrl::RtspPlay(LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::RtspPause(LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::RtspStop(LONG*)
{
    return E_NOTIMPL;
}

} // namespace korvane
