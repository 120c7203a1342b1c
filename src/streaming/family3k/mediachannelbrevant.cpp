/*
 * Receives one medium on a thread of its own and passes it on in buffers that the owner lends.
 * Loop repeats a forwarding step until one returns something other than Done, and that result
 * decides what the owner is told. A step gets its packet from ReadPacket, which hides the
 * transport: a UDP datagram is a packet already, while a TCP stream is cut by cutter_, which
 * ReceiveMore refills. Start sets up the run's state before the thread exists; afterwards other
 * threads reach the run through the atomic timeout and byte count.
 */
#include "streaming/family3k/mediachannelbrevant.h"

#include "foundation/base/trace.h"
#include "streaming/client/channel_io.h"
#include "streaming/client/family_numbers.h"

namespace korvane {
namespace {

// Counts the header too, so at most 63 bytes of payload pass; over TCP a longer packet ends the
// run.
constexpr size_t kMaxSingleUnitPacket = 71;
// A picture is read in a few pieces; sound comes a packet or two at a time.
constexpr size_t kVideoReadAhead = 64 * 1024;
constexpr size_t kAudioReadAhead = 4 * 1024;
static_assert(kAudioReadAhead > kBrevantLengthFieldSize + kBrevantMaxPacket);
// Over TCP the servers begin with sound that they have kept back.
constexpr uint32_t kStaleTcpAudioPackets = 10;

constexpr uint32_t kBufferRetryMs = 5;
// 333 requests 5 ms apart make one timeout of about 1.7 s, and three of them about 5 s.
constexpr uint32_t kBufferRequestsForTimeout = 333;
constexpr uint32_t kBufferTimeoutsToGiveUp = 3;

} // namespace

bool BrevantSocket::Start(Socket socket, const BrevantSocketParam& param, const SocketWaker& stop)
{
    const bool isAudio = kind_ == MediaKind::Audio;
    stop_ = &stop;
    param_ = param;
    // Video is never split into units, whatever the caller asked for.
    param_.internetMode &= isAudio;
    packetsToDrop_ = isAudio ? kStaleTcpAudioPackets : 0;
    socket_ = std::move(socket);
    // A fresh run tries to read before it waits.
    drained_ = false;
    bool started = socket_.Kind() == SocketKind::Udp || cutter_.Reserve(isAudio ? kAudioReadAhead : kVideoReadAhead);
    // Without memory the thread is not started, which is said below.
    IgnoreResult(CatchOutOfMemory([&] {
        started = started && thread_.Start([this] { Loop(); }, {.priority = param.priority});
        return kOk;
    }));
    // Loop never ran, so the owner gets no OnMediaEnded for this attempt.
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
    // Bytes nobody has taken yet must not be counted towards the next run.
    byteCount_ = 0;
    owner_.OnMediaEnded(kind_);
}

// The packet is read straight into the lent buffer and delivered from behind its header, which
// saves a copy. After a failed read the packet is still empty, so the same Deliver returns the
// buffer with length 0.
BrevantIo BrevantSocket::ForwardPacket()
{
    THttpRecvBuffer* buffer = nullptr;
    if (const BrevantIo io = Borrow(buffer); io != BrevantIo::Done)
        return io;
    BrevantPacket packet;
    const BrevantIo io = ReadPacket({buffer->start, buffer->capacity}, packet);
    packet.info.marker |= kind_ == MediaKind::Audio;
    Deliver(*buffer, packet.info, kBrevantHeaderSize, packet.payload.size());
    return io;
}

BrevantIo BrevantSocket::ForwardUnits()
{
    // One packet fills several lent buffers, so it is read here first; the units are views into
    // this array.
    std::array<uint8_t, kBrevantMaxPacket> room;
    BrevantPacket packet;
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

// Polls until the owner has a free buffer. Requests 333 and 666 report a timeout; request 999
// gives up with Broken, which Loop reports as a close without a further timeout.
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

// The owner gets a reference to this call's own copy of the record, which is gone once Deliver
// returns.
void BrevantSocket::Deliver(THttpRecvBuffer& buffer, TBrevantPacketInfo info, size_t offset, size_t length)
{
    buffer.data = length != 0 ? buffer.start + offset : buffer.start;
    buffer.length = static_cast<uint32_t>(length);
    owner_.OnMediaData(kind_, buffer, info);
}

// What is dropped does not count as a sign of life.
BrevantIo BrevantSocket::ReadPacket(ByteSpan room, BrevantPacket& packet)
{
    // Set once for the whole call, so packets that are dropped or too short do not extend it.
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
    // Done from the wait leaves `bytes` empty; ReadPacket finds no header in it and comes back to
    // read.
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
    const bool isVideo = kind_ == MediaKind::Video;
    // A sound packet shorter than a header is skipped by ReadPacket, but for video such a length
    // ends the run.
    const size_t shortest = isVideo ? kBrevantHeaderSize : 0;
    // Bounding by the room keeps the copy below inside a lent buffer smaller than the longest
    // packet.
    const size_t longest =
        std::min(room.size(), isVideo || param_.internetMode ? kBrevantMaxPacket : kMaxSingleUnitPacket);
    std::optional<ByteView> packet;
    while (!(packet = cutter_.Next(shortest, longest))) {
        if (const auto length = cutter_.BadLength()) {
            KORVANE_TRACE(Error, this, "receive invalid packet len = %zu\n", *length);
            return BrevantIo::Broken;
        }
        if (const BrevantIo io = ReceiveMore(deadline); io != BrevantIo::Done)
            return io;
    }
    // Empty packets do not use up the count. A dropped one leaves `bytes` empty, so ReadPacket
    // goes on to the next.
    if (packetsToDrop_ != 0 && !packet->empty()) {
        --packetsToDrop_;
        return BrevantIo::Done;
    }
    // The cutter's view lasts only until its next Room, so the packet is copied out.
    std::copy_n(packet->data(), packet->size(), room.data());
    bytes = room.first(packet->size());
    return BrevantIo::Done;
}

// After a read that found less than it had room for, the socket is empty, so the wait comes first. A wait that runs
// out still reads once, as the first attempt would have.
BrevantIo BrevantSocket::ReceiveMore(uint64_t deadline)
{
    for (;;) {
        if (stop_->Woken())
            return BrevantIo::Stopped;
        const BrevantIo waited = drained_ ? Brevant_AwaitData(socket_, deadline, *stop_) : BrevantIo::Done;
        if (waited == BrevantIo::Stopped || waited == BrevantIo::Broken)
            return waited;
        // Never empty: what is left is shorter than one packet, and the cutter holds more than that.
        const ByteSpan room = cutter_.Room();
        const IoResult received = socket_.Receive(room);
        // With room for 4096 bytes, a read of 900 makes the next call wait first, while a full
        // 4096 makes it read again at once, as more may be queued.
        drained_ = !received.Ok() || received.count < room.size();
        if (received.Ok()) {
            cutter_.Add(received.count);
            return BrevantIo::Done;
        }
        if (received.status != IoStatus::WouldBlock)
            return BrevantIo::Broken;
        if (waited == BrevantIo::TimedOut)
            return BrevantIo::TimedOut;
    }
}

} // namespace korvane
