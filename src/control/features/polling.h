// Single-JPEG mode: a thread fetches one picture after another and feeds them to the frame path.
#pragma once

#include "control/http_requests.h"
#include "foundation/os/thread.h"

namespace korvane {

// The period of a control whose JpegSecsPerFrame is not positive.
inline constexpr LONG kDefaultJpegSecsPerFrame = 1;

struct PollingState {
    CritSec lock; // over starting and joining the thread, which never takes it
    Event stop{Event::Mode::ManualReset};
    HttpRequestSlot request;
    std::atomic<bool> wholeConnection{false}; // no stream runs beside the poller
    std::atomic<bool> announced{false};       // the host has heard that the video is connected
    Thread thread;
};

bool IsSingleJpegMode(const CKorvaneCtrl& ctrl);
bool IsPollerRunning(const CKorvaneCtrl& ctrl);

// Window thread, with an attempt begun. True when the poller is the whole connection.
bool ConnectJpegPolling(CKorvaneCtrl& ctrl);
// Window thread. Stops and joins any poller. True when it was the whole connection, which the caller then closes.
bool DisconnectJpegPolling(CKorvaneCtrl& ctrl);
void StopPolling(CKorvaneCtrl& ctrl);

// For a 456K server, whose sound is streamed beside the polled pictures. On a thread of the stream manager.
void StartJpegPollingThread(CKorvaneCtrl& ctrl);
// Any thread, the poller's own included: tells the poller to stop and does not wait for it.
void OnPollingConnectionClosed(CKorvaneCtrl& ctrl);

} // namespace korvane
