#include "foundation/net/socklib.h"

#include "foundation/base/trace.h"
#include "foundation/socket/lookup.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace korvane {

struct TSockLibObject {
    std::mutex lock;
    // Every call holds its own share, so the channel outlives a release for as long as a call is inside it.
    std::shared_ptr<TSockLibOps> operations;
    uint32_t references = 1;
};

namespace {

// Shutting a socket down does not wake a select on Windows, so long waits look up this often.
constexpr uint32_t kWaitSliceMs = 100;

class SocketOps : public TSockLibOps {
public:
    explicit SocketOps(Socket socket) : socket_{std::move(socket)} {}

    Result Send(std::span<const uint8_t> data, uint32_t& sent, uint32_t& systemError) override
    {
        return Translate(socket_.Send(data), sent, systemError);
    }

    Result WaitConnect(uint32_t timeoutMs, uint32_t& systemError) override
    {
        const Result result = Wait(timeoutMs, systemError, [&](uint32_t ms) { return socket_.WaitConnected(ms); });
        if (result != kSockErrSocket || shutDown_)
            return result;
        systemError = static_cast<uint32_t>(socket_.PendingError());
        return kSockErrException;
    }

    SocketHandle SystemSocket() override { return socket_.Handle(); }

    void Shutdown() override
    {
        shutDown_ = true;
        socket_.Shutdown();
    }

protected:
    static Result Translate(const IoResult& io, uint32_t& count, uint32_t& systemError)
    {
        count = static_cast<uint32_t>(io.count);
        if (io.status == IoStatus::Error) {
            systemError = static_cast<uint32_t>(io.error);
            return kSockErrSocket;
        }
        return io.status == IoStatus::Closed ? kSockErrClosed : kOk;
    }

    template <typename WaitOnce>
    Result Wait(uint32_t timeoutMs, uint32_t& systemError, WaitOnce waitOnce)
    {
        for (;;) {
            const uint32_t slice = std::min(timeoutMs, kWaitSliceMs);
            const WaitStatus status = waitOnce(slice);
            if (status == WaitStatus::Failed)
                systemError = static_cast<uint32_t>(LastSocketError());
            if (status == WaitStatus::Failed || shutDown_)
                return kSockErrSocket;
            if (status == WaitStatus::Ready)
                return kOk;
            if (timeoutMs != kSocketWaitForever && (timeoutMs -= slice) == 0)
                return kSockErrTimeout;
        }
    }

    Socket socket_;

private:
    std::atomic<bool> shutDown_{false};
};

class DuplexOps final : public SocketOps {
public:
    using SocketOps::SocketOps;

    Result Recv(std::span<uint8_t> buffer, uint32_t& received, uint32_t& systemError) override
    {
        return Translate(socket_.Receive(buffer), received, systemError);
    }

    Result WaitRecv(uint32_t timeoutMs, uint32_t& systemError) override
    {
        return Wait(timeoutMs, systemError, [&](uint32_t ms) { return socket_.WaitReadable(ms); });
    }

    Result WaitSend(uint32_t timeoutMs, uint32_t& systemError) override { return WaitConnect(timeoutMs, systemError); }
};

class SendOnlyOps final : public SocketOps {
public:
    using SocketOps::SocketOps;

    // The peer of a connection that only sends never speaks, so anything to read means that it closed or failed.
    Result WaitSend(uint32_t timeoutMs, uint32_t& systemError) override
    {
        SocketPoller poller;
        poller.Add(socket_, SocketInterest::ReadWrite);
        const Result result = Wait(timeoutMs, systemError, [&](uint32_t ms) { return poller.Wait(ms); });
        return poller.Readable(socket_) || poller.Broken(socket_) ? kSockErrSocket : result;
    }
};

template <typename Ops>
Result Wrap(HSockLibObject* object, Socket socket)
{
    if (!socket)
        return kErrNullArgument;
    return CatchOutOfMemory([&] { return SockLib_WrapChannel(object, std::make_unique<Ops>(std::move(socket))); });
}

std::shared_ptr<TSockLibOps> Enter(HSockLibObject object)
{
    const std::lock_guard lock{object->lock};
    return object->operations;
}

template <typename Call>
Result Dispatch(HSockLibObject object, uint32_t* systemError, Result whenReleased, Call call)
{
    if (!object)
        return kErrNullArgument;
    uint32_t error = 0;
    const auto operations = Enter(object);
    const Result result = operations ? CatchOutOfMemory([&] { return call(*operations, error); }) : whenReleased;
    if (systemError)
        *systemError = error;
    return result;
}

Result DispatchWait(HSockLibObject object, Result (TSockLibOps::*wait)(uint32_t, uint32_t&), uint32_t timeoutMs,
                    uint32_t* systemError)
{
    return Dispatch(object, systemError, kSockErrSocket,
                    [&](TSockLibOps& ops, uint32_t& error) { return (ops.*wait)(timeoutMs, error); });
}

Result StartConnect(Socket& socket, const SocketAddress& address, SocketKind kind, const void* logObject)
{
    socket = Socket::Open(address.Family(), kind);
    if (!socket) {
        KORVANE_TRACE(Error, logObject, "create socket failed: %d\n", LastSocketError());
        return kFailed;
    }
    KORVANE_TRACE(TrafficDetail, logObject, "socket created: %d\n", static_cast<int>(socket.Handle()));
    if (kind == SocketKind::Tcp)
        socket.SetNoDelay(true);
    if (socket.Connect(address))
        return kOk;
    KORVANE_TRACE(Error, logObject, "connect failed: %d\n", LastSocketError());
    socket.Close();
    return kFailed;
}

} // namespace

Result TSockLibOps::Recv(std::span<uint8_t>, uint32_t&, uint32_t&)
{
    return kErrNotSupported;
}

Result TSockLibOps::Send(std::span<const uint8_t>, uint32_t&, uint32_t&)
{
    return kErrNotSupported;
}

Result TSockLibOps::WaitConnect(uint32_t, uint32_t&)
{
    return kErrNotSupported;
}

Result TSockLibOps::WaitRecv(uint32_t, uint32_t&)
{
    return kErrNotSupported;
}

Result TSockLibOps::WaitSend(uint32_t, uint32_t&)
{
    return kErrNotSupported;
}

Result SockLib_WrapSocket(HSockLibObject* object, Socket socket)
{
    return Wrap<DuplexOps>(object, std::move(socket));
}

Result SockLib_WrapSendSocket(HSockLibObject* object, Socket socket)
{
    return Wrap<SendOnlyOps>(object, std::move(socket));
}

Result SockLib_WrapChannel(HSockLibObject* object, std::unique_ptr<TSockLibOps> operations)
{
    if (!object || !operations)
        return kErrNullArgument;
    return CatchOutOfMemory([&] {
        auto created = std::make_unique<TSockLibObject>();
        created->operations = std::move(operations);
        *object = created.release();
        return kOk;
    });
}

Result SockLib_Recv(HSockLibObject object, std::span<uint8_t> buffer, uint32_t* received, uint32_t* systemError)
{
    if (!received)
        return kErrNullArgument;
    *received = 0;
    return Dispatch(object, systemError, kSockErrClosed,
                    [&](TSockLibOps& ops, uint32_t& error) { return ops.Recv(buffer, *received, error); });
}

Result SockLib_Send(HSockLibObject object, std::span<const uint8_t> data, uint32_t* sent, uint32_t* systemError)
{
    if (!sent)
        return kErrNullArgument;
    *sent = 0;
    return Dispatch(object, systemError, kSockErrClosed,
                    [&](TSockLibOps& ops, uint32_t& error) { return ops.Send(data, *sent, error); });
}

Result SockLib_WaitConnect(HSockLibObject object, uint32_t timeoutMs, uint32_t* systemError)
{
    return DispatchWait(object, &TSockLibOps::WaitConnect, timeoutMs, systemError);
}

Result SockLib_WaitRecv(HSockLibObject object, uint32_t timeoutMs, uint32_t* systemError)
{
    return DispatchWait(object, &TSockLibOps::WaitRecv, timeoutMs, systemError);
}

Result SockLib_WaitSend(HSockLibObject object, uint32_t timeoutMs, uint32_t* systemError)
{
    return DispatchWait(object, &TSockLibOps::WaitSend, timeoutMs, systemError);
}

void SockLib_Close(HSockLibObject object)
{
    IgnoreResult(SockLib_Release(&object));
}

SockLibRef ShareSockLibObject(HSockLibObject object)
{
    if (!object)
        return {};
    const std::lock_guard lock{object->lock};
    ++object->references;
    return SockLibRef{object};
}

Result SockLib_AddRef(HSockLibObject object)
{
    return ShareSockLibObject(object).release() ? kOk : kErrNullArgument;
}

Result SockLib_Release(HSockLibObject* object)
{
    if (!object || !*object)
        return kErrNullArgument;
    TSockLibObject* const released = *object;
    *object = nullptr;

    std::unique_lock lock{released->lock};
    const auto operations = std::move(released->operations);
    const bool last = --released->references == 0;
    lock.unlock();
    if (operations)
        operations->Shutdown();
    if (last)
        delete released;
    return kOk;
}

Result SockLib_GetSocket(HSockLibObject object, SocketHandle* socket)
{
    if (!object || !socket)
        return kErrNullArgument;
    const auto operations = Enter(object);
    *socket = operations ? operations->SystemSocket() : kInvalidSocket;
    return kOk;
}

Result SockLib_Startup()
{
    const int error = SocketRuntime::Acquire();
    if (error != 0)
        KORVANE_TRACE(Error, nullptr, "WSAStartup error: %d\n", error);
    return error == 0 ? kOk : kFailed;
}

bool LooksLikeDottedIpv4(std::string_view text)
{
    constexpr size_t kShortest = sizeof "0.0.0.0" - 1, kLongest = sizeof "255.255.255.255" - 1;
    const bool fits = text.size() >= kShortest && text.size() <= kLongest;
    return fits && text.find_first_not_of("0123456789.") == std::string_view::npos;
}

Result SockLib_CheckIPString(const char* text)
{
    return text && LooksLikeDottedIpv4(text) ? kOk : kFailed;
}

Result SockLib_Connect(Socket* socket, const char* host, const char* port, const char* protocol, const void* logObject,
                       bool* bothFamilies, bool ipv4Only, const std::atomic<bool>* stop)
{
    if (bothFamilies)
        *bothFamilies = false;
    if (!socket || !host || !port || !protocol)
        return kFailed;
    const auto connect = [&] {
        HostLookup lookup{host, 0};
        while (!lookup.Wait(stop ? kSockStopCheckMs : kSocketWaitForever)) {
            if (stop && *stop)
                return kFailed;
        }
        const ResolvedHost& resolved = lookup.Answer();
        if (resolved.error != 0) {
            KORVANE_TRACE(Error, logObject, "inet_addr failed: %d, %s\n", resolved.error, host);
            return kSockHostNotResolved;
        }
        if (bothFamilies)
            *bothFamilies = resolved.BothFamilies() && !ipv4Only;
        const auto address = resolved.Choose(ipv4Only);
        if (!address)
            return kFailed;

        auto number = ParseNumber<uint16_t>(port);
        if (!number)
            number = ServicePort(port, protocol);
        if (number.value_or(0) == 0) {
            KORVANE_TRACE(Error, logObject, "htons failed: %d, %s\n", LastSocketError(), port);
            return kFailed;
        }
        const SocketKind kind = EqualsNoCase(protocol, "udp") ? SocketKind::Udp : SocketKind::Tcp;
        return StartConnect(*socket, address->WithPort(*number), kind, logObject);
    };
    return CatchOutOfMemory(connect, kFailed);
}

Result SockLib_ConnectTCP(Socket* socket, const char* host, const char* port, const void* logObject, bool* bothFamilies,
                          bool ipv4Only, const std::atomic<bool>* stop)
{
    return SockLib_Connect(socket, host, port, "tcp", logObject, bothFamilies, ipv4Only, stop);
}

} // namespace korvane
