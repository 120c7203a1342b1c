// What tests take from the system beneath them: the connection to the sandbox's agent (tools/sandbox/agent.py), which
// avoids the product's sockets, since they are under test, and this process's count of threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::test {

inline constexpr uint32_t kAgentAddress = 0x7F00004D; // 127.0.0.77
inline constexpr uint16_t kAgentPort = 7077;

intptr_t AgentConnect();
void AgentSend(intptr_t connection, std::string_view text);
int AgentReceive(intptr_t connection, char* buffer, int size);
void AgentEndSending(intptr_t connection);
void AgentClose(intptr_t connection);

int ThreadCount();

// Whether the file lets anybody but this user (and the system itself) open it. Windows tells by its access list.
bool OthersMayOpen(const std::string& path);

} // namespace korvane::test
