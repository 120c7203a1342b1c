// Linux commands and peer programs, from tests of either build. Commands are run by bash, with pipefail, in the test's
// working folder and inside its sandbox. A Windows program is started as "wine program.exe". Failures throw.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace korvane::test {

using namespace std::chrono_literals;

// How long to wait for what should happen at once. Generous, because tests must also pass on a busy machine.
inline constexpr std::chrono::milliseconds kPatience = 30s;

struct CommandResult {
    int status = 0; // the exit status, or minus the signal that ended the command
    std::string output;
    std::string errors;
};

// Runs a command to its end.
CommandResult RunCommand(const std::string& command);
// The standard output of a command that must succeed.
std::string Output(const std::string& command);
// The text as one word of a command.
std::string Quoted(const std::string& text);

// A command that runs beside the test. It is killed, with its children, when this object goes.
class Peer {
public:
    explicit Peer(const std::string& command);
    // Also waits until the command listens on that TCP port, or has bound that UDP port.
    Peer(const std::string& command, uint16_t port);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int Pid() const { return pid_; }
    // Sends a signal, such as "STOP", "CONT" or "INT", to the command and its children.
    void Signal(const std::string& name) const;
    // Waits for the command to end by itself.
    CommandResult Wait();
    CommandResult Kill();

private:
    intptr_t connection_;
    int pid_ = 0;
    bool ended_ = false;
    CommandResult result_;
};

// A port that this program has not handed out before. The sandbox has no other users, so fixed ports work too.
uint16_t FreePort();

// Polls until the condition holds; false when the time is over first.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kPatience);

} // namespace korvane::test
