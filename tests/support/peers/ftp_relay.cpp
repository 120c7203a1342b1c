/*
 * Stands between FTP clients and a server on loopback, copying commands, replies and data until
 * the configured cut comes. Each control connection gets a Session, whose Run repeats Step: wait
 * for whichever sockets are open, then move what has arrived. PassReplies rewrites a 227 reply so
 * that the data connection comes to the relay too, and AcceptData joins it to the server's real
 * port. The command count, the upload count and the mark that the cut has happened belong to
 * FtpRelay, under its lock, so they run on over reconnections.
 */
#include "support/peers/ftp_relay.h"

#include "foundation/base/bytes.h"
#include "foundation/base/text.h"
#include "foundation/socket/poller.h"
#include "support/process.h"

#include <array>
#include <optional>

namespace korvane::test {
namespace {

// The longest that one Step waits. Running out of time does not end the session, it only leads to
// another Step.
constexpr uint32_t kPollMs = 50;

// The port of a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" reply.
std::optional<uint16_t> PassivePort(std::string_view reply)
{
    if (!reply.starts_with("227 ") || reply.find('(') == reply.npos)
        return std::nullopt;
    std::string_view numbers = reply.substr(reply.find('(') + 1);
    numbers = TakeUntil(numbers, ')');
    std::array<unsigned, 6> parts{};
    for (unsigned& part : parts) {
        // Each part must fit a byte: "(127,0,0,1,195,80)" gives 195 * 256 + 80 = 50000, while a
        // 256 anywhere makes the reply no passive one.
        const auto number = ParseNumber<unsigned>(TakeUntil(numbers, ','));
        if (!number || *number > 255)
            return std::nullopt;
        part = *number;
    }
    return static_cast<uint16_t>(parts[4] * 256 + parts[5]);
}

// The last line of a reply is its code and a space (RFC 959 §4.2); those before it have a hyphen.
bool EndsReply(std::string_view line)
{
    return line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line[3] == ' ';
}

} // namespace

// One control connection and its passive data connection, relayed in both directions from one thread.
class FtpRelay::Session {
    using Where = Cut::Where;

public:
    Session(FtpRelay& relay, const ScriptedServer::Client& client)
        : relay_{relay},
          client_{client},
          server_{Socket::ConnectTcp(SocketAddress::Loopback(AddressFamily::Ipv4, relay.serverPort_))}
    {}

    void Run()
    {
        // The constructor only starts connecting. Nothing is relayed, not even a greeting, until
        // the server is reached.
        if (server_.WaitConnected(kPatience.count(), &client_.stop) != WaitStatus::Ready)
            return;
        while (Step()) {
        }
    }

private:
    // False when the session has ended or been cut.
    bool Step()
    {
        // Built anew for each step, because the data sockets come and go between steps.
        SocketPoller poller;
        poller.Add(client_.socket);
        poller.Add(server_);
        for (const Socket* socket : {&listener_, &clientData_, &serverData_}) {
            if (socket->Valid())
                poller.Add(*socket);
        }
        const WaitStatus waited = poller.Wait(kPollMs, &client_.stop);
        if (waited == WaitStatus::Woken || waited == WaitStatus::Failed)
            return false;
        if (listener_.Valid() && poller.Readable(listener_))
            AcceptData();
        if (clientData_.Valid() && poller.Readable(clientData_) && !PassUpload())
            return false;
        if (serverData_.Valid() && poller.Readable(serverData_))
            PassDownload();
        if (poller.Readable(client_.socket) && !PassCommands())
            return false;
        return !poller.Readable(server_) || PassReplies();
    }

    // What arrived, or nothing once the stream has ended.
    static std::optional<std::string> Take(const Socket& socket)
    {
        uint8_t block[4096];
        const IoResult got = socket.Receive(block);
        if (got.status == IoStatus::WouldBlock)
            return std::string{};
        if (!got.Ok() || got.count == 0)
            return std::nullopt;
        return std::string{AsText({block, got.count})};
    }

    bool Send(const Socket& socket, std::string_view text) const
    {
        return socket.SendAll(AsBytes(text), kPatience.count(), &client_.stop).Ok();
    }

    bool PassCommands()
    {
        const std::optional<std::string> got = Take(client_.socket);
        if (!got)
            return false;
        commands_ += *got;
        // Commands are passed one by one, so that the cut can fall between two that arrived
        // together. A held command is erased but not sent; later ones pile up unrecorded, while
        // reading goes on so as to notice the client leaving.
        for (size_t end; !holding_ && (end = commands_.find("\r\n")) != commands_.npos; commands_.erase(0, end + 2)) {
            const std::string line = commands_.substr(0, end);
            const Where where = Note(line);
            holding_ = where == Where::HoldCommand;
            if (where == Where::BeforeCommand || (!holding_ && !Send(server_, line + "\r\n")))
                return false;
            // Acted on in PassReplies, once the server's answer is complete.
            cutAtAnswer_ = where == Where::AfterAnswer;
        }
        return true;
    }

    // Records the command, and tells whether the cut comes with it.
    Where Note(const std::string& line)
    {
        const std::string verb = line.substr(0, line.find(' '));
        const std::lock_guard guard{relay_.lock_};
        // The count before adding is this command's number, so the first is 0.
        const size_t number = relay_.commands_.size();
        relay_.commands_.push_back(verb == "PASS" ? "PASS ***" : line);
        const Cut& cut = relay_.cut_;
        const bool here =
            !relay_.hasCut_ && cut.at == number && cut.where != Where::Nowhere && cut.where != Where::AfterUploadBytes;
        // Marked under the same lock as the check, so two sessions cannot both make the cut. A
        // hold counts as one too.
        relay_.hasCut_ |= here;
        return here ? cut.where : Where::Nowhere;
    }

    bool PassReplies()
    {
        const std::optional<std::string> got = Take(server_);
        if (!got)
            return false;
        replies_ += *got;
        for (size_t end; (end = replies_.find("\r\n")) != replies_.npos; replies_.erase(0, end + 2)) {
            std::string line = replies_.substr(0, end);
            // Earlier lines of a longer reply have already gone to the client; only the last, such
            // as "226 done" after "226-more", is withheld. For a transfer the 150 line is already
            // an answer.
            if (cutAtAnswer_ && EndsReply(line))
                return false;
            // The client must not see the server's port, or its data would bypass the relay.
            // Connections left from an earlier transfer are closed to make room.
            if (const std::optional<uint16_t> port = PassivePort(line)) {
                dataPort_ = *port;
                clientData_.Close();
                serverData_.Close();
                listener_ = Socket::ListenTcp(SocketAddress::Loopback(AddressFamily::Ipv4, 0), 1);
                const uint16_t own = listener_.LocalAddress().Port();
                line = Format("227 Entering Passive Mode (127,0,0,1,%u,%u)", own / 256, own % 256);
            }
            if (!Send(client_.socket, line + "\r\n"))
                return false;
        }
        return true;
    }

    void AcceptData()
    {
        clientData_ = listener_.Accept();
        listener_.Close();
        serverData_ = Socket::ConnectTcp(SocketAddress::Loopback(AddressFamily::Ipv4, dataPort_));
        // If the server's data port cannot be reached, only the data connection is dropped; the
        // control connection goes on.
        if (serverData_.WaitConnected(kPatience.count(), &client_.stop) != WaitStatus::Ready) {
            clientData_.Close();
            serverData_.Close();
        }
    }

    // False when the cut comes within these bytes.
    bool PassUpload()
    {
        std::optional<std::string> got = Take(clientData_);
        if (!got) {
            // Passes on the end of the upload, by which the server knows that the file is
            // complete.
            serverData_.FinishSending();
            clientData_.Close();
            return true;
        }
        bool cut = false;
        {
            const std::lock_guard guard{relay_.lock_};
            const Cut& rule = relay_.cut_;
            // Before the cut uploadBytes_ never exceeds rule.at, so the subtraction cannot wrap.
            // With at = 10000 and 8192 bytes passed, a block of 4096 is trimmed to 1808. An upload
            // of exactly 10000 bytes is not cut.
            if (rule.where == Where::AfterUploadBytes && !relay_.hasCut_ &&
                relay_.uploadBytes_ + got->size() > rule.at) {
                got->resize(rule.at - relay_.uploadBytes_);
                cut = relay_.hasCut_ = true;
            }
            relay_.uploadBytes_ += got->size();
        }
        // The trimmed bytes are still sent, so the server gets the full count before the
        // connection breaks.
        return Send(serverData_, *got) && !cut;
    }

    void PassDownload()
    {
        const std::optional<std::string> got = Take(serverData_);
        if (!got) {
            clientData_.FinishSending();
            serverData_.Close();
        } else {
            Send(clientData_, *got);
        }
    }

    FtpRelay& relay_;
    const ScriptedServer::Client& client_;
    const Socket server_;
    std::string commands_; // not yet whole lines
    std::string replies_;
    bool cutAtAnswer_ = false;
    bool holding_ = false;
    // The server's own data port from its latest 227, not the one that the client was told.
    uint16_t dataPort_ = 0;
    Socket listener_;
    Socket clientData_;
    Socket serverData_;
};

// server_ comes last among the members, so its threads start after the shared state exists and are
// finished before it goes.
FtpRelay::FtpRelay(uint16_t serverPort, Cut cut)
    : serverPort_{serverPort},
      cut_{cut},
      server_{[this](const ScriptedServer::Client& client) {
                  Session{*this, client}.Run();
              },
              ScriptedServer::Opening::ServerSpeaksFirst}
{}

std::vector<std::string> FtpRelay::Commands() const
{
    const std::lock_guard guard{lock_};
    return commands_;
}

// Turns true when the command is recorded, which for AfterAnswer is before the answer has arrived.
bool FtpRelay::HasCut() const
{
    const std::lock_guard guard{lock_};
    return hasCut_;
}

} // namespace korvane::test
