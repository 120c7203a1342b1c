// Packet input: the host plays packets that it has from elsewhere, on the window thread.
#include "control/features/frames.h"

#include "control/connection.h"
#include "control/features/avi.h"
#include "control/features/engine.h"
#include "control/features/notifications.h"
#include "foundation/packet/codec_table.h"
#include "foundation/probe/frame_probe.h"

namespace korvane {
namespace {

constexpr LONG kAlreadyStarted = 1004;
constexpr LONG kNotStarted = 1005;
constexpr LONG kNotAPacket = 1419;
constexpr DWORD kRetryMs = 16;

void AnnounceConnection(CKorvaneCtrl& ctrl)
{
    const EMediaType media = ctrl.connection.currentMedia;
    const TStreamMgrConnectedInfo info{
        .language = "EN",
        .media = media == eMediaVideo   ? kMediaVideo
                 : media == eMediaAudio ? kMediaAudio
                                        : kMediaBoth,
        .transport = StreamProtocol::Http,
        .videoPort = 80,
        .audioPort = 80,
        .model = "Input",
    };
    HandleStreamStatus(ctrl, stream_status::Connected{info});
    AnnounceMediaStart(ctrl);
}

void ReportDigitalIo(CKorvaneCtrl& ctrl, const FrameHeader& frame)
{
    if (!IsVideoCodec(frame.codec) && !frame.digitalIoValid)
        return;
    const uint32_t bits = frame.digitalOutputs << 16 | frame.digitalInputs;
    if (const uint32_t changed = bits ^ std::exchange(ctrl.frames.lastDigitalIo, bits))
        ctrl.PostCtrlMessage(UM_DIDO_ALERT, changed, bits);
}

// Only key frames tell their size; the others have that of the last.
void FillPictureSize(FrameState& frames, MediaFrame& frame)
{
    if (!IsVideoCodec(frame.header.codec))
        return;
    if (frame.header.IsKey()) {
        if (const auto size = ProbePictureSize(SizeProbeOf(frame.header.codec), frame.Payload()))
            frames.inputSize = {static_cast<LONG>(size->width), static_cast<LONG>(size->height)};
    }
    frame.header.width = frames.inputSize.cx;
    frame.header.height = frames.inputSize.cy;
}

// The engine's queue may only drain once the window thread has fired what the render thread waits with.
// False when the host's program is quitting.
bool LetEngineCatchUp()
{
    MSG message;
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kRetryMs, QS_ALLINPUT);
    } else if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return false;
    } else {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

// A script can pass any number as an address.
bool IsReadable(const uint8_t* address, size_t length)
{
    constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    for (MEMORY_BASIC_INFORMATION region; VirtualQuery(address, &region, sizeof region);) {
        if (region.State != MEM_COMMIT || !(region.Protect & kReadable) || (region.Protect & PAGE_GUARD))
            break;
        const size_t available = region.RegionSize - (address - static_cast<const uint8_t*>(region.BaseAddress));
        if (available >= length)
            return true;
        address += available;
        length -= available;
    }
    return false;
}

LONG InputPacket(CKorvaneCtrl& ctrl, uint8_t* packet, LONG length)
{
    FrameState& frames = ctrl.frames;
    const std::optional<MediaFrame> parsed =
        length > 0 ? ParseMediaFrame(ByteView{packet, static_cast<size_t>(length)}) : std::nullopt;
    if (!parsed)
        return kNotAPacket;
    TStreamMgrFrame frame{*parsed, {}};
    if (!std::exchange(frames.packetInputAnnounced, true))
        AnnounceConnection(ctrl);
    FillPictureSize(frames, frame);
    ReportDigitalIo(ctrl, frame.header);
    NameAviFileAhead(ctrl.avi, AviReach{ctrl}, frame.header);
    while (frames.packetInput && OnStreamFrame(&ctrl, &frame) == kStreamFrameBusy && LetEngineCatchUp()) {
    }
    NotifyHeldSound(ctrl);
    return kDone;
}

} // namespace

bool EndPacketInput(CKorvaneCtrl& ctrl)
{
    if (!ctrl.frames.packetInput.exchange(false))
        return false;
    ctrl.connection.userStopped = true;
    HandleStreamStatus(ctrl, stream_status::Closed{});
    return true;
}

STDMETHODIMP CKorvaneCtrl::StartPacketInput(EMediaType eMediaType, LONG* plRet)
{
    return Method(plRet, [&] {
        if (!engine.channel)
            return kCannotStream;
        StopByUser(*this, Wait::UntilClosed);
        if (!BeginAttempt(*this, Attempt::ByHost))
            return kAlreadyStarted;
        connection.currentMedia = eMediaType;
        frames.packetInput = true;
        frames.packetInputAnnounced = false;
        frames.lastDigitalIo = 0;
        frames.inputSize = {};
        return kDone;
    });
}

STDMETHODIMP CKorvaneCtrl::InputMediaPacket(LONG lLength, VARIANT* pvPacket, LONG* plRet)
{
    return Method(plRet, [&] {
        if (!frames.packetInput)
            return kNotStarted;
        SAFEARRAY* array = com::ArrayIn(pvPacket, VT_UI1);
        if (!array || lLength < 0)
            return kBadArgument;
        const com::ArrayAccess<uint8_t> bytes{array};
        if (!bytes)
            return kCannotAccessArray;
        if (bytes.Elements().size() < static_cast<size_t>(lLength))
            return kBadArgument;
        return InputPacket(*this, bytes.Elements().data(), lLength);
    });
}

STDMETHODIMP CKorvaneCtrl::InputMediaPacketX(LONG lLength, LONG lDataPtr, LONG* plRet)
{
    return Method(plRet, [&] {
        if (IsUntrusted())
            return kBadArgument;
        if (!frames.packetInput)
            return kNotStarted;
        auto* const packet = reinterpret_cast<uint8_t*>(lDataPtr);
        return IsReadable(packet, std::max<LONG>(lLength, 0)) ? InputPacket(*this, packet, lLength) : kBadArgument;
    });
}

STDMETHODIMP CKorvaneCtrl::StopPacketInput(LONG* plRet)
{
    return Method(plRet, [&] { return EndPacketInput(*this) ? kDone : kNotStarted; });
}

} // namespace korvane
