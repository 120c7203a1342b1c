// Real servers for tests, on loopback. Each keeps its files in a folder of its own below the working folder, is
// ready when its constructor returns, and ends with its object. Link test_peers.
#pragma once

#include "foundation/socket/socket.h"
#include "support/process.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvane::test {

// The login that every server here knows, except that FTP's user is kFtpUser.
inline constexpr char kPeerUser[] = "viewer";
inline constexpr char kPeerPassword[] = "s3cret";
inline constexpr char kFtpUser[] = "ftp";

class Server {
public:
    uint16_t Port() const { return port_; }
    // Where the server keeps the file that it calls `name`.
    std::string File(const std::string& name) const { return folder_ + "/files/" + name; }
    // Creates that file and the folders above it.
    void Put(const std::string& name, std::string_view content) const;
    std::string Log() const;
    // Waits for the text, because servers write their log after they have answered.
    bool Logged(std::string_view text) const;
    Peer& Process() { return *peer_; }

protected:
    // A port of 0 means any free one.
    Server(const std::string& name, uint16_t port);
    // Writes the file "config" and runs the command in the folder. In both, @FOLDER@ and @PORT@ are filled in.
    void Start(std::string config, std::string command);

    const uint16_t port_;
    const std::string folder_;

private:
    std::optional<Peer> peer_;
};

// Serves its files over HTTP (IPv4 and IPv6), also to a POST, and on TlsPort() with a self-signed certificate.
// Everything under /basic/ needs Basic authentication. `locations` is added to the server block.
// A log line reads: REQUEST-LINE STATUS user=USER proxy-login=FIELD via=FIELD body=BODY, with "-" for what is absent.
class Nginx : public Server {
public:
    explicit Nginx(const std::string& locations = {}, uint16_t port = 0);
    uint16_t TlsPort() const { return tlsPort_; }

private:
    const uint16_t tlsPort_ = FreePort();
};

// Serves its files behind Digest authentication. A log line reads: REQUEST-LINE STATUS user=USER. `options` is added
// to its config, which loads mod_redirect.
class Lighttpd : public Server {
public:
    explicit Lighttpd(const std::string& options = {}, uint16_t port = 0);
};

// An HTTP proxy. Its log holds the request lines.
class Tinyproxy : public Server {
public:
    explicit Tinyproxy(bool needsLogin, uint16_t port = 0);
};

// An FTP server whose files can be read and replaced. Its log holds every command. `options` is added to its config.
class Vsftpd : public Server {
public:
    explicit Vsftpd(const std::string& options = {}, uint16_t port = 0);
};

// Two more makes of FTP server, with the same login and files. ./dev unpacks them below build/peers, because neither
// can be installed beside vsftpd.
//
// `options` is added to proftpd's config: "AllowOverwrite off" makes it refuse, as many servers do, a STOR or RNTO onto
// a name that is taken. Its log holds every command.
class Proftpd : public Server {
public:
    explicit Proftpd(const std::string& options = {}, uint16_t port = 0);
};

// `options` is added to pure-ftpd's command line: "-G" makes it rename nothing. Its user is not root, and may replace
// only what it wrote itself.
class PureFtpd : public Server {
public:
    explicit PureFtpd(const std::string& options = {}, uint16_t port = 0);
};

// A name server on 127.0.0.1 port 53 that knows the domain "test" and nothing in it but these configuration lines:
// "host-record=camera.test,10.1.2.3\n".
class Dnsmasq : public Server {
public:
    explicit Dnsmasq(const std::string& records);
};

// The system's name server for as long as it lives: it takes every question on 127.0.0.54 port 53 and answers none,
// so that the system's resolver waits 30 seconds for a name that /etc/hosts does not know.
class SilentNameServer {
public:
    // How long a stop may take while such a name is looked up: far below the resolver's wait, and far above what a
    // loaded machine needs.
    static constexpr std::chrono::milliseconds kStopBound = 3s;

    SilentNameServer();
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

private:
    Socket socket_;
};

} // namespace korvane::test
