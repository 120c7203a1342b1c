/*
 * Runs commands through the sandbox's agent, with one connection for each. Peer sends the working
 * folder and the command, and reads back a line with the process id; when the command ends, there
 * follow a line with status and output length, then output and errors in one run of bytes.
 * RunCommand and Output are short-lived Peers, and the port wait and Signal use them in turn for
 * their own shell commands.
 */
#include "support/process.h"

#include "foundation/base/text.h"
#include "support/files.h"
#include "support/platform.h"

#include <atomic>
#include <stdexcept>
#include <thread>

namespace korvane::test {
namespace {

std::string ReceiveLine(intptr_t connection)
{
    // Read byte by byte, so that nothing behind the line break is taken from the block reads in
    // Wait. A connection that ends early gives the part that came.
    std::string line;
    for (char c = 0; AgentReceive(connection, &c, 1) == 1 && c != '\n';)
        line += c;
    return line;
}

} // namespace

Peer::Peer(const std::string& command) : connection_{AgentConnect()}
{
    // Adding the character '\0' ends each field with a zero byte; a literal "\0" would add
    // nothing.
    AgentSend(connection_, ScratchPath() + '\0' + command + '\0');
    pid_ = LeadingNumber(ReceiveLine(connection_));
    if (pid_ == 0)
        throw std::runtime_error{"Cannot start " + command};
}

Peer::Peer(const std::string& command, uint16_t port) : Peer{command}
{
    // Looking at the socket table keeps probing connections out of the peer's log.
    const CommandResult waited = RunCommand(Format(
        "until [ -n \"$(ss -Hlntu sport = :%u)\" ]; do kill -0 %d && ((SECONDS < 60)) || exit 1; sleep 0.02; done",
        port, pid_));
    // The loop fails when the command has died or 60 s have passed. Killing it first collects what
    // it printed, for the message.
    if (waited.status != 0) {
        const CommandResult result = Kill();
        throw std::runtime_error{command + Format("\ndid not open port %u:\n", port) + result.output + result.errors};
    }
}

Peer::~Peer()
{
    Kill();
    AgentClose(connection_);
}

void Peer::Signal(const std::string& name) const
{
    // The minus before the id addresses the process group. Output throws if kill fails, as when
    // the group has gone.
    Output(Format("kill -%s -- -%d", name.c_str(), pid_));
}

CommandResult Peer::Wait()
{
    if (ended_)
        return result_;
    // The agent's answer can be read only once, so later calls, the destructor's too, get the
    // stored result.
    ended_ = true;
    const std::string line = ReceiveLine(connection_);
    std::string rest;
    char block[16384];
    for (int count = 0; (count = AgentReceive(connection_, block, sizeof block)) > 0;)
        rest.append(block, count);

    std::string_view fields = line;
    result_.status = ParseNumber<int>(TakeUntil(fields, ' ')).value_or(-1);
    // The line "0 5" followed by "hellooops" gives status 0, output "hello" and errors "oops".
    result_.output = rest.substr(0, LeadingNumber(fields));
    result_.errors = rest.substr(result_.output.size());
    return result_;
}

CommandResult Peer::Kill()
{
    // Only the sending side is closed, so that Wait can still receive the result.
    AgentEndSending(connection_);
    return Wait();
}

CommandResult RunCommand(const std::string& command)
{
    return Peer{command}.Wait();
}

std::string Output(const std::string& command)
{
    const CommandResult result = RunCommand(command);
    if (result.status != 0)
        throw std::runtime_error{command + Format("\nended with status %d:\n", result.status) + result.errors};
    return result.output;
}

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string{"'\\''"} : std::string{c};
    return quoted + "'";
}

uint16_t FreePort()
{
    static std::atomic<uint16_t> next = 20000; // below the range that the kernel gives to outgoing connections
    return next++;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it is tried at least once, and once more after
    // the last sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

} // namespace korvane::test
