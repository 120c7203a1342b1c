#include "streaming/family3k/mediachannelbrevant.h"

#include "foundation/base/trace.h"
#include "streaming/client/channel_io.h"
#include "streaming/client/family_numbers.h"

namespace korvane {
namespace {

constexpr size_t kLengthFieldSize = 2;
constexpr size_t kMaxSingleUnitPacket = 71;
// Over TCP the servers begin with sound that they have kept back.
constexpr uint32_t kStaleTcpAudioPackets = 10;

constexpr uint32_t kBufferRetryMs = 5;
constexpr uint32_t kBufferRequestsForTimeout = 333;
constexpr uint32_t kBufferTimeoutsToGiveUp = 3;

} // namespace

bool BrevantSocket::Start(Socket socket, const TBrevantSocketParam& param, const SocketWaker& stop)
{
    const bool isAudio = kind_ == MediaKind::Audio;
    stop_ = &stop;
    param_ = param;
    param_.internetMode &= isAudio;
    packetsToDrop_ = isAudio ? kStaleTcpAudioPackets : 0;
    socket_ = std::move(socket);
    bool started = false;
    CatchOutOfMemory([&] {
        started = thread_.Start([this] { Loop(); }, {.priority = param.priority});
        return kOk;
    });
    if (!started)
        socket_.Close();
    return started;
}

void BrevantSocket::Loop()
{
    BrevantIo io = BrevantIo::Done;
    while (io == BrevantIo::Done)
        io = param_.internetMode ? ForwardUnits() : ForwardPacket();

    // A server may close its sockets in answer to our own bye.
    if (!stop_->Woken()) {
        if (io == BrevantIo::TimedOut)
            owner_.OnMediaTimeout(kind_);
        owner_.OnMediaClosed(kind_);
    }
    socket_.Close();
    byteCount_ = 0;
    owner_.OnMediaEnded(kind_);
}

BrevantIo BrevantSocket::ForwardPacket()
{
    THttpRecvBuffer* buffer = nullptr;
    if (const BrevantIo io = Borrow(buffer); io != BrevantIo::Done)
        return io;
    TBrevantPacket packet;
    const BrevantIo io = ReadPacket({buffer->start, buffer->capacity}, packet);
    packet.info.marker |= kind_ == MediaKind::Audio;
    Deliver(*buffer, packet.info, kBrevantHeaderSize, packet.payload.size());
    return io;
}

BrevantIo BrevantSocket::ForwardUnits()
{
    std::array<uint8_t, kBrevantMaxPacket> room;
    TBrevantPacket packet;
    if (const BrevantIo io = ReadPacket(room, packet); io != BrevantIo::Done)
        return io;
    BrevantUnitSplitter units{packet, param_.audioCodec};
    while (const auto unit = units.Next()) {
        THttpRecvBuffer* buffer = nullptr;
        if (const BrevantIo io = Borrow(buffer); io != BrevantIo::Done)
            return io;
        ByteWriter out{{buffer->start, buffer->capacity}};
        out.Bytes(unit->payload);
        Deliver(*buffer, unit->info, 0, out.Position());
    }
    return BrevantIo::Done;
}

BrevantIo BrevantSocket::Borrow(THttpRecvBuffer*& buffer)
{
    for (uint32_t requests = 1; !stop_->Woken(); ++requests) {
        buffer = owner_.LendMediaBuffer(kind_);
        if (buffer)
            return BrevantIo::Done;
        if (requests == kBufferTimeoutsToGiveUp * kBufferRequestsForTimeout) {
            KORVANE_TRACE(Error, this, "timeout exceed 3, close it\n");
            return BrevantIo::Broken;
        }
        if (requests % kBufferRequestsForTimeout == 0)
            owner_.OnMediaTimeout(kind_);
        OSThread_Sleep(kBufferRetryMs);
    }
    return BrevantIo::Stopped;
}

void BrevantSocket::Deliver(THttpRecvBuffer& buffer, TBrevantPacketInfo info, size_t offset, size_t length)
{
    buffer.data = length != 0 ? buffer.start + offset : buffer.start;
    buffer.length = static_cast<uint32_t>(length);
    buffer.owner = &info;
    owner_.OnMediaData(kind_, buffer);
}

// What is dropped does not count as a sign of life.
BrevantIo BrevantSocket::ReadPacket(ByteSpan room, TBrevantPacket& packet)
{
    const uint64_t deadline = OSTime_GetTickMs64() + MillisecondsOfTimeout(timeoutSeconds_);
    do {
        ByteView bytes;
        const BrevantIo io =
            socket_.Kind() == SocketKind::Udp ? ReadDatagram(room, deadline, bytes) : ReadFramed(room, deadline, bytes);
        if (io != BrevantIo::Done)
            return io;
        if (const auto parsed = Brevant_ParsePacket(bytes)) {
            packet = *parsed;
            byteCount_ += static_cast<uint32_t>(packet.payload.size());
            return BrevantIo::Done;
        }
    } while (OSTime_GetTickMs64() < deadline);
    return BrevantIo::TimedOut;
}

// Done with no bytes when there was nothing of use.
BrevantIo BrevantSocket::ReadDatagram(ByteSpan room, uint64_t deadline, ByteView& bytes) const
{
    if (stop_->Woken())
        return BrevantIo::Stopped;
    const IoResult received = ReceiveFromServer(socket_, room, param_.server);
    if (received.status == IoStatus::WouldBlock)
        return Brevant_AwaitData(socket_, deadline, *stop_);
    if (received.status == IoStatus::Error)
        return BrevantIo::Broken;
    if (received.Ok())
        bytes = room.first(received.count);
    return BrevantIo::Done;
}

BrevantIo BrevantSocket::ReadFramed(ByteSpan room, uint64_t deadline, ByteView& bytes)
{
    std::array<uint8_t, kLengthFieldSize> lengthField;
    ByteSpan missing{lengthField};
    if (const BrevantIo io = Brevant_ReceiveAll(socket_, missing, deadline, *stop_); io != BrevantIo::Done)
        return io;

    // The length counts its own two bytes.
    const size_t length = ByteReader{lengthField}.U16BE();
    const bool isVideo = kind_ == MediaKind::Video;
    const size_t shortest = isVideo ? kBrevantHeaderSize : 0;
    const size_t longest =
        std::min(room.size(), isVideo || param_.internetMode ? kBrevantMaxPacket : kMaxSingleUnitPacket);
    if (length < kLengthFieldSize + shortest || length > kLengthFieldSize + longest) {
        KORVANE_TRACE(Error, this, "receive invalid packet len = %zu\n", length);
        return BrevantIo::Broken;
    }
    const ByteSpan packet = missing = room.first(length - kLengthFieldSize);
    if (const BrevantIo io = Brevant_ReceiveAll(socket_, missing, deadline, *stop_); io != BrevantIo::Done)
        return io;
    if (packetsToDrop_ != 0 && !packet.empty())
        --packetsToDrop_;
    else
        bytes = packet;
    return BrevantIo::Done;
}

} // namespace korvane
