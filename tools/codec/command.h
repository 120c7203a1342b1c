// The commands of korvane-codec. Each family of codecs lists its own in a file of its own; main.cpp joins the lists.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

#include "foundation/base/bytes.h"

namespace korvane::tool {

// Where a command's result goes: the OUT file, or nowhere.
class Output {
public:
    explicit Output(std::FILE* file) : file_(file) {}

    bool Wanted() const { return file_ != nullptr; }
    // Throws when the file does not take the bytes.
    void Write(ByteView bytes) const;

private:
    std::FILE* file_;
};

// `korvane-codec VERB CODEC IN [OUT]`
struct Command {
    std::string_view verb;
    std::string_view codec;
    std::string_view description;
    // Gets the whole of IN. Reports a failure by throwing std::runtime_error with the message.
    void (*run)(ByteView input, const Output& output);
};

std::span<const Command> VideoCommands();
std::span<const Command> AudioCommands();

} // namespace korvane::tool
