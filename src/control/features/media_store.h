// Continuous and event recording into the media store. control/store does the work; this is its COM face.
#pragma once

#include "control/korvane_ctrl.h"
#include "control/store/store_service.h"

#include <optional>

namespace korvane {

struct MediaStoreState : StoreSettings {
    // From the control's construction until its workers have ended.
    std::optional<StoreService> service;

    static inline std::atomic<bool> hierarchy{true};
    static inline std::atomic<LONG> preBufferBytes{2097152};
};

LONG ClampLocationSize(LONG kilobytes);

// What the store's front end needs of the control: whether a page hosts it, whether its server has four inputs, the
// connection's status, the control's messages and the host's event. The members of IKorvaneCtrl and the shell build
// one around the control; it is one reference, passed by value, and the store's workers hold a copy while the control
// lives. Each member reads its field as it stands.
class MediaStoreReach {
public:
    explicit MediaStoreReach(CKorvaneCtrl& ctrl) : ctrl_(ctrl) {}

    bool IsUntrusted() const;
    bool HasFourInputs() const;
    EControlStatus ConnectionStatus() const;
    bool PostCtrlMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void FireRecordStatus(EDBStatusCode status, LONG detail) const;

private:
    CKorvaneCtrl& ctrl_;
};

// At the control's construction and destruction.
void InitMediaStore(MediaStoreState& store, MediaStoreReach reach);
void ShutDownMediaStore(MediaStoreState& store);

// Every frame, on the thread that received it.
void WriteMediaStoreFrame(MediaStoreState& store, const MediaFrame& frame);
// When the connection has closed. Any thread.
void OnMediaStoreStreamEnd(MediaStoreState& store);
// Before the host's change of ServerModelType takes effect. Window thread.
void OnMediaStoreModelChange(MediaStoreState& store, EServerModelType from, EServerModelType to);
// Whether a record is being written. The caption asks for every picture, so this must not wait for the disk.
bool IsMediaDBRecording(const MediaStoreState& store);

MessageHandler OnMediaStoreMessage;

} // namespace korvane
