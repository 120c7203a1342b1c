/*
 * Talks to the sandbox's agent over plain POSIX sockets and reads this process's CPU time, memory
 * and threads from libc and /proc. AgentConnect hands out the descriptor that the other Agent
 * calls take, until AgentClose ends it. The remaining functions keep no state.
 */
#include "support/platform.h"

#include "support/bench.h"
#include "support/files.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace korvane::test {

intptr_t AgentConnect()
{
    // Close-on-exec keeps a program that the test starts from inheriting the connection and
    // holding it open.
    const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in agent{.sin_family = AF_INET, .sin_port = htons(kAgentPort), .sin_addr = {htonl(kAgentAddress)}};
    if (connect(connection, reinterpret_cast<const sockaddr*>(&agent), sizeof agent) != 0)
        throw std::runtime_error{"The sandbox's agent does not answer"};
    return connection;
}

void AgentSend(intptr_t connection, std::string_view text)
{
    // Without MSG_NOSIGNAL, an agent that has gone would end the whole test program with SIGPIPE.
    send(static_cast<int>(connection), text.data(), text.size(), MSG_NOSIGNAL);
}

int AgentReceive(intptr_t connection, char* buffer, int size)
{
    // An interruption by a signal is retried, since ReceiveLine and Peer::Wait take a negative
    // count for the end.
    return static_cast<int>(TEMP_FAILURE_RETRY(recv(static_cast<int>(connection), buffer, size, 0)));
}

void AgentEndSending(intptr_t connection)
{
    shutdown(static_cast<int>(connection), SHUT_WR);
}

void AgentClose(intptr_t connection)
{
    close(static_cast<int>(connection));
}

std::string PlatformPath(const std::string& path)
{
    return path;
}

double CpuSeconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double ResidentMegabytes()
{
    double totalPages = 0;
    double residentPages = 0;
    std::ifstream{"/proc/self/statm"} >> totalPages >> residentPages;
    // The counts are in pages: 2560 resident pages of 4096 bytes give 10.
    return residentPages * getpagesize() / (1 << 20);
}

int ThreadCount()
{
    const std::filesystem::directory_iterator tasks{"/proc/self/task"};
    return static_cast<int>(std::distance(begin(tasks), end(tasks)));
}

bool OthersMayOpen(const std::string& path)
{
    struct stat named {};
    if (stat(path.c_str(), &named) != 0)
        throw std::runtime_error("no file " + path);
    // One bit for the group or for others is enough: mode 0600 gives false, 0640 gives true.
    return (named.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

} // namespace korvane::test
