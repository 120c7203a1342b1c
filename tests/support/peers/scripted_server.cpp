/*
 * Accepts loopback connections on one thread and runs the script for each on a thread of its own,
 * first reading the request header if the client is the one to speak first. Waits watch a shared
 * stop signal, which the destructor raises so that scripts blocked in them can return. Relay and
 * OfferBasicToo build on this to put a changed answer between an HTTP client and a real server.
 */
#include "support/peers/scripted_server.h"

#include "foundation/base/bytes.h"
#include "support/process.h"

namespace korvane::test {

bool ScriptedServer::Client::Send(std::string_view text) const
{
    return !stop.Woken() && socket.SendAll(AsBytes(text), kPatience.count(), &stop).Ok();
}

// Reads single bytes so that nothing beyond `end` is taken from the socket; commands sent together
// stay there for the next call. If the stream breaks off, the text returned lacks `end`, which is
// how callers notice.
std::string ScriptedServer::Client::ReadUntil(std::string_view end) const
{
    std::string text;
    while (!text.ends_with(end)) {
        uint8_t byte[1];
        const IoResult result = socket.Receive(byte);
        text += AsText({byte, result.count});
        const bool more = result.status == IoStatus::WouldBlock
                              ? socket.WaitReadable(kSocketWaitForever, &stop) == WaitStatus::Ready
                              : result.Ok();
        if (!more)
            break;
    }
    return text;
}

// An empty read means that the client has gone or the server is stopping; whatever arrives before
// that is discarded.
void ScriptedServer::Client::StaySilent() const
{
    while (!ReadUntil("\n").empty()) {
    }
}

ScriptedServer::ScriptedServer(Script script, Opening opening, uint16_t port, AddressFamily family)
    : script_{std::move(script)},
      opening_{opening},
      listener_{Socket::ListenTcp(SocketAddress::Loopback(family, port), 128)}
{
    acceptor_ = std::jthread{[this] {
        // Declared inside the thread: when the loop ends, destroying the jthreads joins them, so
        // the acceptor finishes after its clients. Its size also numbers the connections from 0.
        std::vector<std::jthread> clients;
        while (listener_.WaitReadable(kSocketWaitForever, &stop_) == WaitStatus::Ready) {
            if (Socket socket = listener_.Accept())
                clients.emplace_back([this, number = clients.size()](Socket own) { Serve(own, number); },
                                     std::move(socket));
        }
    }};
}

ScriptedServer::ScriptedServer(std::string answer)
    : ScriptedServer{Script{[answer = std::move(answer)](const Client& client) { client.Send(answer); }}}
{}

ScriptedServer::~ScriptedServer()
{
    stop_.Wake();
}

std::vector<std::string> ScriptedServer::Requests() const
{
    const std::lock_guard guard{lock_};
    return requests_;
}

void ScriptedServer::Serve(const Socket& socket, size_t number)
{
    socket.SetNoDelay(true);
    Client client{socket, stop_, number};
    if (opening_ == Opening::ClientSendsHeader) {
        client.request = client.ReadUntil("\r\n\r\n");
        const std::lock_guard guard{lock_};
        requests_.push_back(client.request);
    }
    script_(client);
}

ScriptedServer::Script Relay(uint16_t port, std::function<std::string(std::string answer)> rewrite)
{
    return [port, rewrite = std::move(rewrite)](const ScriptedServer::Client& client) {
        const Socket upstream = Socket::ConnectTcp(SocketAddress::Loopback(AddressFamily::Ipv4, port));
        if (upstream.WaitConnected(kPatience.count(), &client.stop) != WaitStatus::Ready)
            return;
        std::string request;
        for (std::string_view lines = client.request; !lines.empty();) {
            // Without a newline, find gives npos and min picks the last index, so the rest counts
            // as one line.
            const std::string_view line = lines.substr(0, std::min(lines.find('\n'), lines.size() - 1) + 1);
            lines.remove_prefix(line.size());
            // The blank line is left out too, because the header is closed again below.
            if (!line.starts_with("Connection:") && line != "\r\n")
                request += line;
        }
        const ScriptedServer::Client server{upstream, client.stop};
        // "Connection: close" makes the server end the stream, which ends the read. A zero byte
        // would end it early, so this suits text answers.
        if (server.Send(request + "Connection: close\r\n\r\n"))
            client.Send(rewrite(server.ReadUntil(std::string(1, '\0'))));
    };
}

std::string OfferBasicToo(std::string answer, BasicBeside where)
{
    constexpr std::string_view kDigest = "WWW-Authenticate: Digest ";
    const size_t field = answer.find(kDigest);
    if (field == answer.npos)
        return answer;
    const std::string basic = "Basic realm=\"camera\"";
    switch (where) {
    case BasicBeside::Before: answer.insert(field, "WWW-Authenticate: " + basic + "\r\n"); break;
    // Needs a newline after the Digest field.
    case BasicBeside::After: answer.insert(answer.find('\n', field) + 1, "WWW-Authenticate: " + basic + "\r\n"); break;
    // Steps back over the 7 characters of "Digest ", giving "WWW-Authenticate: Basic
    // realm="camera", Digest ...".
    case BasicBeside::InTheSameField: answer.insert(field + kDigest.size() - 7, basic + ", "); break;
    }
    return answer;
}

} // namespace korvane::test
