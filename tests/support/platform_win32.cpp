/*
 * Gives the tests Winsock connections to the sandbox's agent, this process's figures from the
 * Win32 API, and a reading of a file's access list. AgentConnect and AgentClose belong in pairs,
 * as each connection carries its own Winsock start-up. OthersMayOpen compares the entries of the
 * list with the user that ThisUser finds, both in the text form that TextOf makes.
 */
#include "support/platform.h"

#include "support/bench.h"
#include "support/files.h"

#include <winsock2.h>

#include <psapi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <stdexcept>
#include <vector>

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
    // Gives back the start-up that AgentConnect took, and only after the socket is closed, since
    // the last clean-up ends Winsock for the process.
    WSACleanup();
}

std::string PlatformPath(const std::string& path)
{
    // Wine shows the Linux root as drive Z:, so "/tmp/a.avi" becomes "Z:\tmp\a.avi". A relative
    // path only has its slashes turned.
    std::string spelt = path.starts_with('/') ? "Z:" + path : path;
    std::replace(spelt.begin(), spelt.end(), '/', '\\');
    return spelt;
}

double CpuSeconds()
{
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    // A FILETIME counts units of 100 ns in two halves of 32 bits: a high half of 0 and a low half
    // of 5,000,000 make 0.5 s.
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
    // Thread32First fails unless the entry's first field holds its size.
    THREADENTRY32 entry{sizeof entry};
    // A thread snapshot covers the whole system, whatever process it is asked for, so each entry's
    // owner is compared.
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

namespace {

std::string TextOf(PSID sid)
{
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text))
        return {};
    const std::string copy = text;
    // The text was allocated by the system and must go back through LocalFree, hence the copy
    // before it.
    LocalFree(text);
    return copy;
}

std::string ThisUser()
{
    HANDLE token = nullptr;
    // Eight-byte elements align the buffer for TOKEN_USER. The SID that it points to lies in this
    // same buffer, so it is turned into text before the buffer goes.
    std::vector<uint64_t> user(64);
    DWORD size = 0;
    const bool known = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
                       GetTokenInformation(token, TokenUser, user.data(), 8 * user.size(), &size);
    if (token)
        CloseHandle(token);
    return known ? TextOf(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) : "";
}

} // namespace

bool OthersMayOpen(const std::string& path)
{
    constexpr char kSystem[] = "S-1-5-18";
    // Room for 8192 bytes. A longer descriptor makes GetFileSecurityA fail, and so throws.
    std::vector<uint64_t> descriptor(1024);
    DWORD size = 0;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ACL* acl = nullptr;
    if (!GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), 8 * descriptor.size(), &size) ||
        !GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted))
        throw std::runtime_error("no access list for " + path);
    // A file without an access list is open to everybody. That differs from a list with no
    // entries, which lets nobody in and gives false below.
    if (!present || !acl)
        return true;
    const std::string user = ThisUser();
    for (DWORD index = 0; index < acl->AceCount; ++index) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(acl, index, reinterpret_cast<void**>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        // The SID lies inside the entry, starting at SidStart. The rights granted are not looked
        // at, so an entry that lets another user do no more than read is enough. If ThisUser found
        // nothing, the user's own entry counts as another's.
        if (const std::string sid = TextOf(&ace->SidStart); sid != user && sid != kSystem)
            return true;
    }
    return false;
}

} // namespace korvane::test
