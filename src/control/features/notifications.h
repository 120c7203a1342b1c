// Pictures, sound and packets for the host's events. Each kind has one slot: a producer waits until it is free, fills
// it and posts; the window thread fires the event and frees it. So a slow host slows the stream and loses nothing,
// until a picture or a sound has waited 1.6 seconds; from then on they are dropped until the host is back.
#pragma once

#include "control/korvane_ctrl.h"
#include "foundation/packet/media_frame.h"

#include <vector>

namespace korvane {

struct NotificationSlot {
    Event free{Event::Mode::AutoReset, true};
    std::atomic<bool> filled{false};
    std::atomic<bool> overdue{false}; // the last producer gave up waiting

    std::vector<uint8_t> data;
    uint32_t seconds = 0;
    uint32_t milliseconds = 0;
    bool isVideo = false;
    bool hasSignal = false;

    com::Variant piece; // what the host sees; kept, so that its byte array is reused
};

// Sound that was decoded on the window thread, and waits for the engine's call to return.
struct HeldSound {
    struct Piece {
        FrameHeader frame;
        size_t size = 0;
    };
    std::vector<Piece> pieces;
    std::vector<uint8_t> bytes;
};

struct NotificationState {
    HeldSound heldSound; // window thread only
    std::atomic<bool> audio{false};
    std::atomic<bool> videoData{false};
    std::atomic<EPictureFormat> imageFormat{ePicFmtBmp};
    std::atomic<bool> videoPackets{false};
    std::atomic<bool> audioPackets{false};

    NotificationSlot pictureSlot;
    NotificationSlot soundSlot;
    NotificationSlot packetSlot;
};

// On any thread. `picture` is empty when the host only hears that there was a frame.
void NotifyPicture(CKorvaneCtrl& ctrl, const FrameHeader& frame, ByteView picture);
void NotifyAudioPiece(CKorvaneCtrl& ctrl, const FrameHeader& frame, ByteView sound);
// Packet input calls this when it has left the engine.
void NotifyHeldSound(CKorvaneCtrl& ctrl);
void NotifyPacket(CKorvaneCtrl& ctrl, const MediaFrame& frame);

// Tells the channel what to hand to the render hook, for the host and for AVI recording.
void ApplyNotifySettings(CKorvaneCtrl& ctrl);
// Frees the slots whose messages went down with the window.
void DropNotifications(CKorvaneCtrl& ctrl);

MessageHandler OnNotificationMessage;

} // namespace korvane
