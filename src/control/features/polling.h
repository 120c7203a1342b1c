// Single-JPEG mode: a thread fetches one picture after another and feeds them to the frame path.
#pragma once

#include "control/http_requests.h"
#include "foundation/os/thread.h"

namespace korvane {

struct TStreamMgrFrame;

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
bool IsPollerRunning(const PollingState& polling);

// What the poller needs of the control: the connection it may be, the page it fetches and how, the frame path that
// takes its pictures, and the settings that pace it. The members of IKorvaneCtrl and the shell build one around the
// control; it is one reference, passed by value, and the poller's thread holds a copy while the control lives.
class PollingReach {
public:
    explicit PollingReach(CKorvaneCtrl& ctrl) : ctrl_(ctrl) {}

    struct ConnectionState& Connection() const;
    struct FrameState& Frames() const;
    bool IsSingleJpegMode() const;
    LONG JpegSecsPerFrame() const;
    uint32_t RequestTimeoutMs() const;
    std::string JpegUrl() const;
    int Fetch(std::string_view request, const HttpRequestOptions& options) const;
    Result DeliverFrame(const TStreamMgrFrame& frame) const;
    // As a stream's close: its events and its reconnection.
    void CloseAsStream() const;
    void NoteConnected() const;
    void EnterRunning() const;
    void AnnounceMediaStart() const;
    bool PostCtrlMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

private:
    CKorvaneCtrl& ctrl_;
};

// Window thread, with an attempt begun. True when the poller is the whole connection.
bool ConnectJpegPolling(PollingState& polling, PollingReach reach);
// Window thread. Stops and joins any poller. True when it was the whole connection, which the caller then closes.
bool DisconnectJpegPolling(PollingState& polling);
void StopPolling(PollingState& polling);

// For a 456K server, whose sound is streamed beside the polled pictures. On a thread of the stream manager.
void StartJpegPollingThread(PollingState& polling, PollingReach reach);
// Any thread, the poller's own included: tells the poller to stop and does not wait for it.
void OnPollingConnectionClosed(PollingState& polling);

} // namespace korvane
