/*
 * Runs real HTTP, FTP, proxy and DNS programs for a test, each from settings built here. A derived
 * constructor gets its folder and port from Server, writes the files that its program reads at
 * startup, such as logins, and calls Start last, which launches the program. After that, Put
 * supplies files, and Log and Logged read what the program wrote. SilentNameServer runs no
 * program: it holds a socket and covers the system's resolver settings while it lives.
 */
#include "support/peers/servers.h"

#include "foundation/base/text.h"
#include "support/files.h"

#include <stdexcept>

namespace korvane::test {
namespace {

// The search resumes behind the inserted value, so a value that contains the mark is not expanded
// again. An empty mark would loop forever.
void ReplaceAll(std::string& text, std::string_view mark, const std::string& value)
{
    for (size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += value.size())
        text.replace(at, mark.size(), value);
}

} // namespace

// port_ is declared before folder_ and so is set first, which lets the folder's name end in the
// port and keeps two servers of one kind apart. What an earlier run left there is removed, and an
// empty log is there to read from the start.
Server::Server(const std::string& name, uint16_t port)
    : port_{port ? port : FreePort()}, folder_{ScratchPath(name + "-" + std::to_string(port_))}
{
    Output("rm -rf " + Quoted(folder_) + " && mkdir -p " + Quoted(File("")) + " && touch " + Quoted(folder_ + "/log"));
}

void Server::Start(std::string config, std::string command)
{
    for (std::string* text : {&config, &command}) {
        ReplaceAll(*text, "@FOLDER@", folder_);
        ReplaceAll(*text, "@PORT@", std::to_string(port_));
    }
    WriteText(folder_ + "/config", config);
    // exec puts the server in the shell's place, so the process started here is the server itself
    // and not a shell waiting for it.
    peer_.emplace("cd " + Quoted(folder_) + " && exec " + command, port_);
}

void Server::Put(const std::string& name, std::string_view content) const
{
    const std::string path = File(name);
    Output("mkdir -p " + Quoted(path.substr(0, path.rfind('/'))));
    WriteText(path, content);
}

std::string Server::Log() const
{
    return ReadText(folder_ + "/log");
}

bool Server::Logged(std::string_view text) const
{
    return WaitUntil([&] { return Log().find(text) != std::string::npos; });
}

Nginx::Nginx(const std::string& locations, uint16_t port) : Server{"nginx", port}
{
    const std::string certificate =
        Generated("self-signed.pem",
                  "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=camera.test -days 3650 -keyout - >$OUT");
    WriteText(folder_ + "/users", Format("%s:{PLAIN}%s\n", kPeerUser, kPeerPassword));
    // Format fills in the TLS port, the certificate and the locations, and Start the placeholders
    // afterwards, so `locations` may contain @FOLDER@ and @PORT@ too. nginx answers a POST for a
    // plain file with 405; the error_page line turns that into 200 with the file.
    Start(Format(R"(
        daemon off; master_process off; user root; pid pid; error_log errors;
        events {}
        http {
            client_body_temp_path temp; proxy_temp_path temp; fastcgi_temp_path temp;
            uwsgi_temp_path temp; scgi_temp_path temp;
            log_format seen '$request $status user=$remote_user proxy-login=$http_proxy_authorization'
                            ' via=$http_via body=$request_body';
            access_log log seen;
            sendfile on;
            server {
                listen 127.0.0.1:%u ssl; listen [::1]:@PORT@; listen 127.0.0.1:@PORT@;
                ssl_certificate %s; ssl_certificate_key %s;
                root files;
                # Only a request that is passed on has its body read, and so logged.
                mirror /body-reader;
                location = /body-reader { internal; return 204; }
                error_page 405 =200 $uri;
                location /basic/ { auth_basic camera; auth_basic_user_file users; }
                %s
            }
        })",
                 tlsPort_, certificate.c_str(), certificate.c_str(), locations.c_str()),
          "nginx -p @FOLDER@ -e errors -c config");
}

Lighttpd::Lighttpd(const std::string& options, uint16_t port) : Server{"lighttpd", port}
{
    WriteText(folder_ + "/users", Format("%s:%s\n", kPeerUser, kPeerPassword));
    // The options are joined on rather than passed through Format, since the log format has
    // percent signs of its own.
    Start(R"(
        server.modules = ("mod_auth", "mod_authn_file", "mod_accesslog", "mod_redirect")
        server.document-root = "@FOLDER@/files"
        server.stat-cache-engine = "disable"
        server.bind = "127.0.0.1"
        server.port = @PORT@
        accesslog.filename = "|cat >>@FOLDER@/log"
        accesslog.format = "%r %s user=%u"
        auth.backend = "plain"
        auth.backend.plain.userfile = "@FOLDER@/users"
        auth.require = ("/" => ("method" => "digest", "realm" => "camera", "require" => "valid-user"))
        )" + options,
          "lighttpd -D -f config");
}

Tinyproxy::Tinyproxy(bool needsLogin, uint16_t port) : Server{"tinyproxy", port}
{
    Start("Port @PORT@\nListen 127.0.0.1\nLogLevel Connect\nLogFile \"@FOLDER@/log\"\n" +
              (needsLogin ? Format("BasicAuth %s %s\n", kPeerUser, kPeerPassword) : ""),
          "tinyproxy -d -c config");
}

// The anonymous user with a list of passwords needs no account on this machine.
Vsftpd::Vsftpd(const std::string& options, uint16_t port) : Server{"vsftpd", port}
{
    WriteText(folder_ + "/passwords", Format("%s\n", kPeerPassword));
    Start(R"(listen=YES
listen_address=127.0.0.1
listen_port=@PORT@
run_as_launching_user=YES
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
anonymous_enable=YES
anon_root=@FOLDER@/files
secure_email_list_enable=YES
email_password_file=@FOLDER@/passwords
delay_failed_login=0
write_enable=YES
anon_upload_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
xferlog_enable=YES
log_ftp_protocol=YES
vsftpd_log_file=@FOLDER@/log
)" + options,
          "vsftpd config");
}

// The user has the id 0, hence RootLogin, and the files folder as its home, to which DefaultRoot
// confines it. The doubled %%s survives Format for the shell's printf, which puts the password's
// hash there.
Proftpd::Proftpd(const std::string& options, uint16_t port) : Server{"proftpd", port}
{
    // Its own list of users, which it reads only when nobody else may.
    Output(Format("printf 'ftp:%%s:0:0::%s:/bin/sh\n' \"$(openssl passwd -1 %s)\" >%s && chmod 600 %s",
                  Quoted(File("")).c_str(), kPeerPassword, Quoted(folder_ + "/passwd").c_str(),
                  Quoted(folder_ + "/passwd").c_str()));
    Start(R"(ServerType standalone
ServerName test
Port @PORT@
DefaultAddress 127.0.0.1
SocketBindTight on
UseIPv6 off
User root
Group root
RootLogin on
AuthOrder mod_auth_file.c
AuthUserFile @FOLDER@/passwd
AuthPAM off
RequireValidShell off
DefaultRoot ~
WtmpLog off
UseReverseDNS off
ScoreboardFile @FOLDER@/scoreboard
PidFile @FOLDER@/pid
TransferLog none
SystemLog @FOLDER@/system-log
ExtendedLog @FOLDER@/log ALL
Umask 022
)" + options,
          Quoted(SourcePath("build/peers/usr/sbin/proftpd")) + " --nodaemon --config @FOLDER@/config");
}

// The FTP user has the id 1000, so the files folder is opened to everybody for its uploads.
// pure-pw turns the text file "passwd" into the database "users", which the server reads. The
// config stays empty, because the settings are on the command line.
PureFtpd::PureFtpd(const std::string& options, uint16_t port) : Server{"pure-ftpd", port}
{
    // A hash of the kind that it checks at once; its own tool would make one that takes seconds.
    const std::string bin = SourcePath("build/peers/usr/");
    Output(Format(
        "chmod 777 %s && echo \"%s:$(openssl passwd -1 %s):1000:1000::%s./::::::::::::\" >%s && %s mkdb %s -f %s",
        Quoted(File("")).c_str(), kFtpUser, kPeerPassword, File("").c_str(), Quoted(folder_ + "/passwd").c_str(),
        Quoted(bin + "bin/pure-pw").c_str(), Quoted(folder_ + "/users").c_str(), Quoted(folder_ + "/passwd").c_str()));
    Start("",
          Quoted(bin + "sbin/pure-ftpd") + " -S 127.0.0.1,@PORT@ -l puredb:@FOLDER@/users -E -A -H -u 1 " + options);
}

Dnsmasq::Dnsmasq(const std::string& records) : Server{"dnsmasq", 53}
{
    Start("no-resolv\nno-hosts\nlisten-address=127.0.0.1\nbind-interfaces\nlocal=/test/\nlog-queries\n"
          "log-facility=@FOLDER@/log\n" +
              records,
          "dnsmasq --no-daemon --conf-file=config");
}

// 0x7F000036 is 127.0.0.54. The socket is bound but never read: without it the system would report
// a closed port, and the resolver could give up at once instead of waiting. Binding comes first,
// so a failure throws before resolv.conf is covered.
SilentNameServer::SilentNameServer() : socket_{Socket::BindUdp(SocketAddress::Ipv4(0x7F000036, 53))}
{
    if (!socket_)
        throw std::runtime_error{"no socket for the silent name server"};
    Output("printf 'nameserver 127.0.0.54\\noptions timeout:30 attempts:1\\n' >silent-resolv.conf && "
           "mount --bind silent-resolv.conf /etc/resolv.conf");
}

SilentNameServer::~SilentNameServer()
{
    RunCommand("umount /etc/resolv.conf");
}

} // namespace korvane::test
