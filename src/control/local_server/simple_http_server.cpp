#include "control/local_server/simple_http_server.h"

#include "foundation/base/text.h"
#include "foundation/os/clock.h"
#include "foundation/socket/socket.h"

#include <atomic>
#include <utility>

namespace korvane {

struct SimpleHttpServer {
    Socket listener; // closed once the request has come
};

namespace {

constexpr int kBacklog = 5;
constexpr uint16_t kFirstUserPort = 1024;
constexpr uint32_t kStopCheckMs = 100;
constexpr int kMaxRequestBlocks = 64;

using Stopped = std::function<bool()>;

std::string HttpDate()
{
    constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    TOSDateTime now;
    OSTime_SecondsToDate(static_cast<uint32_t>(OSTime_GetUtcMs() / 1000), &now);
    return Format("%s, %02d %s %d %02d:%02d:%02d GMT", kDays[now.weekday], now.day, kMonths[now.month - 1], now.year,
                  now.hour, now.minute, now.second);
}

std::string AnswerHeader(size_t length)
{
    return Format("HTTP/1.1 200 OK\r\nDate: %s\r\nServer: Boa/0.94.14rc21\r\nAccept-Ranges: bytes\r\n"
                  "Connection: Keep-Alive\r\nKeep-Alive: timeout=10, max=1000\r\nContent-Length: %zu\r\n"
                  "Content-Type: image/jpeg\r\n\r\n",
                  HttpDate().c_str(), length);
}

bool AwaitReadable(const Socket& socket, const Stopped& stopped)
{
    WaitStatus status = WaitStatus::TimedOut;
    while (status == WaitStatus::TimedOut && !stopped())
        status = socket.WaitReadable(kStopCheckMs);
    return status == WaitStatus::Ready;
}

// The request line and header, as far as they came within kMaxRequestBlocks blocks; empty when nothing came.
std::string ReceiveRequest(const Socket& client, const Stopped& stopped)
{
    std::string request;
    uint8_t block[1024];
    for (int blocks = 0; blocks < kMaxRequestBlocks && request.find("\r\n\r\n") == request.npos; ++blocks) {
        const IoResult result = client.Receive(block);
        if (result.status == IoStatus::WouldBlock && !request.empty() && AwaitReadable(client, stopped))
            continue;
        if (!result.Ok())
            break;
        request.append(reinterpret_cast<const char*>(block), result.count);
    }
    return request;
}

// "GET /path?query HTTP/1.1" asks for the path, whatever the query.
bool AsksFor(std::string_view request, std::string_view path)
{
    if (path.empty())
        return true;
    constexpr std::string_view kGet = "GET ";
    if (!request.starts_with(kGet))
        return false;
    const std::string_view target =
        request.substr(kGet.size(), request.find_first_of(" \r\n", kGet.size()) - kGet.size());
    return target.substr(0, target.find('?')) == path;
}

// Bytes left unread would turn the close into a reset, which cuts the answer.
bool DiscardInput(const Socket& client)
{
    uint8_t block[1024];
    int blocks = 0;
    while (blocks < kMaxRequestBlocks && client.Receive(block).Ok())
        ++blocks;
    return blocks > 0;
}

bool SendWhole(const Socket& client, ByteView bytes, const Stopped& stopped)
{
    while (!bytes.empty()) {
        const IoResult result = client.SendAll(bytes, kStopCheckMs);
        if (!result.Ok() && (result.status != IoStatus::WouldBlock || stopped()))
            return false;
        bytes = bytes.subspan(result.count);
    }
    return true;
}

constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Any other program on this machine can reach the port, so only the URL that was handed out gets the picture.
Result Serve(Socket& listener, ByteView picture, std::string_view path, const Stopped& stopped)
{
    Socket client;
    for (;;) {
        if (!listener || !AwaitReadable(listener, stopped))
            return kOk;
        client = listener.Accept();
        const std::string request = client && AwaitReadable(client, stopped) ? ReceiveRequest(client, stopped) : "";
        if (request.empty())
            return stopped() ? kOk : kLocalServerErrReceive;
        if (AsksFor(request, path))
            break;
        // As the answer says, the connection ends with it, and not only when the next client comes.
        SendWhole(client, AsBytes(kNotFound), stopped);
        client.FinishSending();
        DiscardInput(client);
        client.Close();
    }
    listener.Close();
    if (!SendWhole(client, AsBytes(AnswerHeader(picture.size())), stopped) || !SendWhole(client, picture, stopped))
        return kLocalServerErrSend;
    DiscardInput(client);
    return kOk;
}

} // namespace

Result SimpleHTTPServer_Initial(HSimpleHTTPServer* server, uint16_t* port)
{
    if (!server || !port)
        return kLocalServerErrNullHandle;
    *server = nullptr;
    if (!Socket::Open(AddressFamily::Ipv4, SocketKind::Tcp))
        return kLocalServerErrNoSocket;
    for (*port = UINT16_MAX; *port >= kFirstUserPort; --*port) {
        if (Socket listener = Socket::ListenTcp(SocketAddress::Loopback(AddressFamily::Ipv4, *port), kBacklog)) {
            *server = new (std::nothrow) SimpleHttpServer{std::move(listener)};
            return *server ? kOk : kLocalServerErrOutOfMemory;
        }
    }
    return kLocalServerErrListen;
}

Result SimpleHTTPServer_RunUntil(HSimpleHTTPServer server, ByteView picture, std::string_view path,
                                 const Stopped& stopped)
{
    if (!server)
        return kLocalServerErrNullHandle;
    if (!picture.data())
        return kLocalServerErrNullPicture;
    return CatchOutOfMemory([&] { return Serve(server->listener, picture, path, stopped); },
                            kLocalServerErrOutOfMemory);
}

Result SimpleHTTPServer_Run(HSimpleHTTPServer server, const uint8_t* picture, uint32_t length, int32_t* stop)
{
    return SimpleHTTPServer_RunUntil(server, {picture, picture ? length : 0}, {},
                                     [stop] { return stop && std::atomic_ref{*stop} != 0; });
}

Result SimpleHTTPServer_Release(HSimpleHTTPServer* server)
{
    if (!server || !*server)
        return kLocalServerErrNullHandle;
    delete std::exchange(*server, nullptr);
    return kOk;
}

} // namespace korvane
