#include "support/peers/scripted_server.h"

#include "foundation/base/bytes.h"
#include "support/process.h"

namespace korvane::test {

bool ScriptedServer::Client::Send(std::string_view text) const
{
    return !stop.Woken() && socket.SendAll(AsBytes(text), kPatience.count(), &stop).Ok();
}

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

void ScriptedServer::Client::StaySilent() const
{
    while (!ReadUntil("\n").empty()) {
    }
}

ScriptedServer::ScriptedServer(Script script, Opening opening, uint16_t port)
    : script_{std::move(script)},
      opening_{opening},
      listener_{Socket::ListenTcp(SocketAddress::Loopback(AddressFamily::Ipv4, port), 128)}
{
    acceptor_ = std::jthread{[this] {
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

} // namespace korvane::test
