/*
 * Serves FTP from a map in memory, with one Session per control connection, run on the thread that
 * ScriptedServer gives that connection. Run reads a command line, records it and hands it to
 * Answer, which replies and tells whether the session goes on. RETR and STOR need the listener
 * that PASV opened; they take one data connection from it and end in Finish, which plays out the
 * chosen ending. The files and the command list are shared by the sessions and the test under
 * lock_, which is not recursive.
 */
#include "support/peers/ftp_peer.h"

#include "foundation/base/bytes.h"
#include "foundation/socket/poller.h"
#include "support/process.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace korvane::test {

// One control connection, with its login, its passive listener and its pending rename.
class FtpPeer::Session {
public:
    Session(FtpPeer& peer, const ScriptedServer::Client& client) : peer_{peer}, client_{client} {}

    void Run()
    {
        if (!Reply("220 ready"))
            return;
        for (;;) {
            std::string line = client_.ReadUntil("\r\n");
            // Without its CRLF the line was broken off: the client has gone or the server is
            // stopping.
            if (!line.ends_with("\r\n"))
                return;
            line.resize(line.size() - 2);
            const std::string verb = Upper(line.substr(0, line.find(' ')));
            // Only the first space divides, so "stor my file" gives STOR and "my file".
            const std::string argument = line.find(' ') == line.npos ? "" : line.substr(line.find(' ') + 1);
            {
                // Recorded before the answer goes out, so a test that has seen the reply also
                // finds the command. The block frees lock_ before Answer, which takes it again.
                const std::lock_guard guard{peer_.lock_};
                peer_.commands_.push_back(verb == "PASS" ? "PASS ***"
                                                         : verb + (argument.empty() ? "" : " " + argument));
            }
            if (!Answer(verb, argument))
                return;
        }
    }

private:
    static std::string Upper(std::string text)
    {
        // toupper is undefined for negative values, hence the unsigned char.
        std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return text;
    }

    bool Reply(const std::string& text) const { return client_.Send(text + "\r\n"); }

    // False when the session ends.
    bool Answer(const std::string& verb, const std::string& argument)
    {
        if (verb == "QUIT")
            return Reply("221 bye"), false;
        if (verb == "USER")
            return user_ = argument, Reply("331 password please");
        if (verb == "PASS") {
            // USER accepts any name; a wrong one shows only here, with the same 530 as a wrong
            // password.
            loggedIn_ = user_ == kFtpUser && argument == kPeerPassword;
            return Reply(loggedIn_ ? "230 logged in" : "530 login incorrect");
        }
        if (!loggedIn_)
            return Reply("530 log in first");
        if (verb == "TYPE")
            return Reply(argument == "I" || argument == "A" ? "200 type set" : "504 no such type");
        if (verb == "NOOP" || verb == "MODE" || verb == "STRU")
            return Reply("200 ok");
        if (verb == "PWD")
            return Reply("257 \"/\"");
        if (verb == "CWD")
            return Reply(argument == "/" ? "250 here" : "550 no such folder");
        if (verb == "SYST")
            return Reply("215 UNIX Type: L8");
        if (verb == "PASV")
            return Passive();
        // A pending rename is dropped by the commands from here on: RNFR a, DELE b, RNTO c ends in
        // 503. Those answered above, such as TYPE, leave it pending.
        if (verb != "RNTO")
            renameFrom_.reset();
        if (verb == "RETR" || verb == "STOR" || verb == "RNFR" || verb == "RNTO" || verb == "DELE" || verb == "SIZE") {
            if (argument.empty() || argument.find_first_of("/\\") != argument.npos)
                return Reply("553 name not allowed");
        }
        if (verb == "RETR")
            return Retrieve(argument);
        if (verb == "STOR")
            return Store(argument);
        if (verb == "SIZE") {
            const auto file = peer_.File(argument);
            return Reply(file ? "213 " + std::to_string(file->size()) : "550 no such file");
        }
        if (verb == "DELE") {
            // The map is used directly here, since File() would lock the same mutex again.
            const std::lock_guard guard{peer_.lock_};
            return Reply(peer_.files_.erase(argument) ? "250 deleted" : "550 no such file");
        }
        if (verb == "RNFR") {
            if (!peer_.options_.renames)
                return Reply("502 not implemented");
            if (!peer_.File(argument))
                return Reply("550 no such file");
            renameFrom_ = argument;
            return Reply("350 ready for RNTO");
        }
        if (verb == "RNTO") {
            if (!renameFrom_)
                return Reply("503 RNFR first");
            // Taking the name also clears it, so a second RNTO needs a new RNFR even if this one
            // fails.
            const std::string from = *std::exchange(renameFrom_, std::nullopt);
            const std::lock_guard guard{peer_.lock_};
            const auto found = peer_.files_.find(from);
            // Another session may have deleted or renamed the file since RNFR saw it.
            if (found == peer_.files_.end())
                return Reply("550 no such file");
            if (!peer_.options_.renamesOntoAFile && peer_.files_.contains(argument))
                return Reply("550 file exists");
            // Moved out before the erase, which destroys the stored string. This order also keeps
            // the content when a file is renamed onto its own name.
            std::string content = std::move(found->second);
            peer_.files_.erase(found);
            peer_.files_[argument] = std::move(content);
            return Reply("250 renamed");
        }
        return Reply("502 not implemented");
    }

    bool Passive()
    {
        // Port 0 lets the system choose a free port. A second PASV replaces the earlier listener.
        listener_ = Socket::ListenTcp(SocketAddress::Loopback(AddressFamily::Ipv4, 0), 1);
        const uint16_t port = listener_.LocalAddress().Port();
        // The port goes out as two bytes, high one first: 50000 becomes 195,80, as 195 * 256 + 80
        // = 50000.
        return Reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                     std::to_string(port % 256) + ")");
    }

    // Closes the listener whether or not a client came, so one PASV serves one transfer and the
    // next without it gets 425.
    Socket AcceptData()
    {
        Socket data;
        if (listener_ && listener_.WaitReadable(kPatience.count(), &client_.stop) == WaitStatus::Ready)
            data = listener_.Accept();
        listener_.Close();
        return data;
    }

    // Says 150 and takes the data connection. Not Valid() when that failed; `alive` then tells whether the session
    // goes on.
    Socket BeginTransfer(bool& alive)
    {
        alive = Reply(peer_.options_.opening);
        Socket data = alive ? AcceptData() : Socket{};
        // The session outlives a missing data connection, provided that the 425 could be sent.
        if (alive && !data)
            alive = Reply("425 no data connection");
        return data;
    }

    bool Retrieve(const std::string& name)
    {
        if (!listener_)
            return Reply("425 use PASV first");
        // File() returns a copy, so the transfer runs without lock_ and a Put() meanwhile does not
        // change what is sent.
        const std::optional<std::string> file = peer_.File(name);
        if (!file)
            return listener_.Close(), Reply("550 no such file");
        bool alive = true;
        const Socket data = BeginTransfer(alive);
        if (!data)
            return alive;
        const Ending ending = peer_.options_.ending;
        // With dieAfterBytes at 16384, a file of 20000 bytes stops at 16384. One of 1000 bytes
        // goes out whole, and the session still dies without its 226.
        const size_t length =
            ending == Ending::DiesMidTransfer ? std::min(file->size(), peer_.options_.dieAfterBytes) : file->size();
        data.SendAll(AsBytes(std::string_view{*file}.substr(0, length)), kPatience.count(), &client_.stop);
        return Finish(data);
    }

    bool Store(const std::string& name)
    {
        if (!listener_)
            return Reply("425 use PASV first");
        const auto& writable = peer_.options_.writable;
        if (!writable.empty() && std::ranges::find(writable, name) == writable.end())
            return listener_.Close(), Reply("553 may not write there");
        bool alive = true;
        const Socket data = BeginTransfer(alive);
        if (!data)
            return alive;
        std::string content;
        const bool dies = peer_.options_.ending == Ending::DiesMidTransfer;
        // The limit is checked between blocks, so a dying upload may keep more than dieAfterBytes:
        // with 5000, a first block of 4096 leads to another, and up to 8192 bytes are stored.
        while (!dies || content.size() < peer_.options_.dieAfterBytes) {
            uint8_t block[4096];
            const IoResult got = data.Receive(block);
            if (got.status == IoStatus::WouldBlock) {
                if (data.WaitReadable(kPatience.count(), &client_.stop) != WaitStatus::Ready)
                    break;
                continue;
            }
            if (!got.Ok() || got.count == 0)
                break;
            content.append(AsText({block, got.count}));
        }
        // Stored before the final reply, so a client that has its 226 finds the whole file there.
        // Until now an older file of that name was untouched.
        peer_.Put(name, std::move(content));
        return Finish(data);
    }

    // After the data, as the options say.
    bool Finish(const Socket& data) const
    {
        // The data connection is shut down before the reply, so the client can see the end of the
        // data first. Returning false ends Run, and with it the control connection.
        switch (peer_.options_.ending) {
        case Ending::Complete: data.Shutdown(); return Reply(peer_.options_.completion);
        case Ending::DiesMidTransfer: return false;
        case Ending::WithholdsFinalReply: data.Shutdown(); return client_.StaySilent(), false;
        }
        return false;
    }

    FtpPeer& peer_;
    const ScriptedServer::Client& client_;
    std::string user_;
    bool loggedIn_ = false;
    // Valid from PASV until a transfer uses it up; RETR and STOR tell by it whether PASV came.
    Socket listener_;
    // Set only when RNFR found the file.
    std::optional<std::string> renameFrom_;
};

// server_ is the last member: clients may connect as soon as it exists, when the files and the
// lock must be ready, and it is destroyed first, while they still are.
FtpPeer::FtpPeer(Options options)
    : options_{std::move(options)},
      server_{[this](const ScriptedServer::Client& client) {
                  Session{*this, client}.Run();
              },
              ScriptedServer::Opening::ServerSpeaksFirst}
{}

void FtpPeer::Put(const std::string& name, std::string content)
{
    const std::lock_guard guard{lock_};
    files_[name] = std::move(content);
}

std::optional<std::string> FtpPeer::File(const std::string& name) const
{
    const std::lock_guard guard{lock_};
    const auto found = files_.find(name);
    return found == files_.end() ? std::nullopt : std::optional{found->second};
}

std::vector<std::string> FtpPeer::Commands() const
{
    const std::lock_guard guard{lock_};
    return commands_;
}

} // namespace korvane::test
