#include "control/features/notifications.h"

#include "control/connection.h"
#include "control/features/avi.h"
#include "control/features/engine.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr uint32_t kWaitStepMs = 16;
// The engine's threads serve every control, and the window thread may itself be waiting for them.
constexpr uint32_t kEngineWaitSteps = 100;
constexpr uint32_t kEndlessSteps = UINT32_MAX;
constexpr size_t kBufferHeadroom = 51200;

NotificationSlot& SlotOf(CKorvaneCtrl& ctrl, UINT message)
{
    NotificationState& state = ctrl.notifications;
    return message == UM_NEW_VIDEO ? state.pictureSlot : message == UM_NEW_PACKET ? state.packetSlot : state.soundSlot;
}

// Writes into the arrays of the last event. False when the bytes do not fit, or the host has replaced those arrays.
bool FillPiece(NotificationSlot& slot)
{
    const com::ArrayAccess<com::Variant> parts{com::ArrayIn(&slot.piece, VT_VARIANT)};
    if (parts.Elements().size() != 2)
        return false;
    const com::ArrayAccess<com::Variant> facts{com::ArrayIn(&parts.Elements()[0], VT_VARIANT)};
    const com::ArrayAccess<uint8_t> bytes{com::ArrayIn(&parts.Elements()[1], VT_UI1)};
    if (facts.Elements().size() != 3 || !bytes || bytes.Elements().size() < slot.data.size())
        return false;
    facts.Elements()[0] = static_cast<long>(slot.seconds);
    facts.Elements()[1] = static_cast<long>(slot.milliseconds);
    facts.Elements()[2] = static_cast<long>(slot.data.size());
    std::copy_n(slot.data.data(), slot.data.size(), bytes.Elements().data());
    return true;
}

void BuildNotifyVariant(NotificationSlot& slot)
{
    if (FillPiece(slot))
        return;
    slot.piece = com::Variant::Array(VT_VARIANT, 2);
    if (const com::ArrayAccess<com::Variant> parts{slot.piece.parray}) {
        parts.Elements()[0] = com::Variant::Array(VT_VARIANT, 3);
        parts.Elements()[1] = com::Variant::Array(VT_UI1, std::max<size_t>(slot.data.size(), 1));
    }
    FillPiece(slot);
}

void Deliver(CKorvaneCtrl& ctrl, UINT message)
{
    NotificationSlot& slot = SlotOf(ctrl, message);
    if (!slot.filled.exchange(false))
        return;
    com::Guarded([&] {
        BuildNotifyVariant(slot);
        const com::Variant piece = com::Variant::Reference(&slot.piece);
        if (message == UM_NEW_VIDEO)
            ctrl.Fire(HostEvent::OnNewVideo, {slot.hasSignal, !slot.data.empty(), piece});
        else if (message == UM_NEW_PACKET)
            ctrl.Fire(HostEvent::OnNewPacket, {slot.isVideo, piece});
        else
            ctrl.Fire(HostEvent::OnNewAudioPiece, {piece});
        return S_OK;
    });
    slot.free.Set();
}

bool TakeSlot(CKorvaneCtrl& ctrl, UINT message, uint32_t maxSteps)
{
    NotificationSlot& slot = SlotOf(ctrl, message);
    const auto isRunning = [&] { return ctrl.connection.status == ctrlRunning && !ctrl.closing; };
    // In packet input the producer is the window thread, which would wait for itself. From inside the slot's own event
    // there is nothing to fire, and the notification is dropped.
    if (ctrl.OnWindowThread()) {
        Deliver(ctrl, message);
        return isRunning() && slot.free.Wait(0);
    }
    // Waiting again for every frame would bring all controls and their recordings to a crawl while one host is busy.
    if (slot.overdue) {
        const bool taken = isRunning() && slot.free.Wait(0);
        slot.overdue = !taken;
        return taken;
    }
    for (uint32_t step = 0; step < maxSteps; ++step) {
        if (!isRunning())
            return false;
        if (slot.free.Wait(kWaitStepMs))
            return true;
    }
    slot.overdue = true;
    return false;
}

void Notify(CKorvaneCtrl& ctrl, UINT message, uint32_t maxSteps, const FrameHeader& frame, ByteView data)
{
    if (!TakeSlot(ctrl, message, maxSteps))
        return;
    NotificationSlot& slot = SlotOf(ctrl, message);
    const HRESULT copied = com::Guarded([&] {
        slot.data.clear();
        if (data.size() > slot.data.capacity())
            slot.data.reserve(data.size() + kBufferHeadroom);
        slot.data.assign(data.begin(), data.end());
        return S_OK;
    });
    if (FAILED(copied))
        return slot.free.Set();
    slot.seconds = frame.seconds;
    slot.milliseconds = frame.milliseconds;
    slot.isVideo = IsVideoCodec(frame.codec);
    slot.hasSignal = !frame.trailingFlag;
    slot.filled = true;
    if (!ctrl.PostCtrlMessage(message) && slot.filled.exchange(false))
        slot.free.Set();
}

} // namespace

void NotifyPicture(CKorvaneCtrl& ctrl, const FrameHeader& frame, ByteView picture)
{
    Notify(ctrl, UM_NEW_VIDEO, kEngineWaitSteps, frame, picture);
}

void NotifyAudioPiece(CKorvaneCtrl& ctrl, const FrameHeader& frame, ByteView sound)
{
    if (!ctrl.OnWindowThread())
        return Notify(ctrl, UM_NEW_AUDIO_PIECE, kEngineWaitSteps, frame, sound);
    // No event may fire inside the engine's hook: a host that destroyed the window there would wait for itself.
    HeldSound& held = ctrl.notifications.heldSound;
    com::Guarded([&] {
        held.pieces.push_back({frame});
        held.bytes.insert(held.bytes.end(), sound.begin(), sound.end());
        held.pieces.back().size = sound.size();
        return S_OK;
    });
}

void NotifyHeldSound(CKorvaneCtrl& ctrl)
{
    // Taken out while events fire, since the host may put in more packets from inside one.
    HeldSound held = std::exchange(ctrl.notifications.heldSound, {});
    ByteReader bytes{held.bytes};
    for (const HeldSound::Piece& piece : held.pieces)
        Notify(ctrl, UM_NEW_AUDIO_PIECE, kEngineWaitSteps, piece.frame, bytes.Bytes(piece.size));
    held.pieces.clear();
    held.bytes.clear();
    ctrl.notifications.heldSound = std::move(held);
}

void NotifyPacket(CKorvaneCtrl& ctrl, const MediaFrame& frame)
{
    if (IsVideoCodec(frame.header.codec) ? ctrl.notifications.videoPackets : ctrl.notifications.audioPackets)
        Notify(ctrl, UM_NEW_PACKET, kEndlessSteps, frame.header, frame.bytes);
}

void ApplyNotifySettings(CKorvaneCtrl& ctrl)
{
    const NotificationState& state = ctrl.notifications;
    // An AVI recording takes its pictures first, as BMP; the hook then asks again in the host's format.
    const bool recording = ctrl.avi.status == eAVIRecord;
    const AvSyncImageFormat format = recording ? AvSyncImageFormat::Bmp24 : EngineImageFormat(state.imageFormat);
    SetChannelOption(ctrl, channel_option::HookFormat{format});
    SetChannelOption(ctrl, channel_option::NotifyVideo{recording || state.videoData});
    SetChannelOption(ctrl, channel_option::NotifyAudio{recording || state.audio});
}

void DropNotifications(CKorvaneCtrl& ctrl)
{
    for (const UINT message : {UM_NEW_VIDEO, UM_NEW_AUDIO_PIECE, UM_NEW_PACKET}) {
        if (NotificationSlot& slot = SlotOf(ctrl, message); slot.filled.exchange(false))
            slot.free.Set();
    }
}

com::Handled OnNotificationMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    if (message.id != UM_NEW_VIDEO && message.id != UM_NEW_AUDIO_PIECE && message.id != UM_NEW_PACKET)
        return com::kUnhandled;
    Deliver(ctrl, message.id);
    return 0;
}

KORVANE_PROPERTY(VARIANT_BOOL, NotifyVideoPacket, notifications.videoPackets)
KORVANE_PROPERTY(VARIANT_BOOL, NotifyAudioPacket, notifications.audioPackets)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, NotifyNewAudio, notifications.audio, ApplyNotifySettings)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, NotifyVideoData, notifications.videoData, ApplyNotifySettings)
KORVANE_APPLIED_PROPERTY(EPictureFormat, NotifyImageFormat, notifications.imageFormat, ApplyNotifySettings)

} // namespace korvane
