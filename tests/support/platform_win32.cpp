#include "support/platform.h"

#include "support/bench.h"
#include "support/files.h"

#include <winsock2.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <stdexcept>

namespace korvane::test {

intptr_t AgentConnect()
{
    // Each connection holds its own start-up count, so that none hides a missing WSAStartup in the product for long.
    WSADATA winsock;
    WSAStartup(MAKEWORD(2, 2), &winsock);
    const SOCKET connection = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in agent{.sin_family = AF_INET, .sin_port = htons(kAgentPort)};
    agent.sin_addr.s_addr = htonl(kAgentAddress);
    if (connect(connection, reinterpret_cast<const sockaddr*>(&agent), sizeof agent) != 0)
        throw std::runtime_error{"The sandbox's agent does not answer"};
    return static_cast<intptr_t>(connection);
}

void AgentSend(intptr_t connection, std::string_view text)
{
    send(connection, text.data(), static_cast<int>(text.size()), 0);
}

int AgentReceive(intptr_t connection, char* buffer, int size)
{
    return recv(connection, buffer, size, 0);
}

void AgentEndSending(intptr_t connection)
{
    shutdown(connection, SD_SEND);
}

void AgentClose(intptr_t connection)
{
    closesocket(connection);
    WSACleanup();
}

std::string PlatformPath(const std::string& path)
{
    std::string spelt = path.starts_with('/') ? "Z:" + path : path;
    std::replace(spelt.begin(), spelt.end(), '/', '\\');
    return spelt;
}

double CpuSeconds()
{
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto seconds = [](FILETIME time) { return (time.dwHighDateTime * 0x1p32 + time.dwLowDateTime) / 1e7; };
    return seconds(kernel) + seconds(user);
}

double ResidentMegabytes()
{
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(counters.WorkingSetSize) / (1 << 20);
}

int ThreadCount()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    int count = 0;
    THREADENTRY32 entry{sizeof entry};
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

} // namespace korvane::test
