// korvane-codec drives the codecs through their public entries, from file to file.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.h"

namespace korvane::tool {

// With no file the bytes are dropped and the call still succeeds. An item size of 1 makes fwrite
// return a byte count, so a partial write shows up as a mismatch.
void Output::Write(ByteView bytes) const
{
    if (file_ && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        throw std::runtime_error("cannot write the output");
}

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::vector<Command> AllCommands()
{
    std::vector<Command> all;
    for (const auto family : {VideoCommands(), AudioCommands()})
        all.insert(all.end(), family.begin(), family.end());
    return all;
}

File Open(const char* path, const char* mode)
{
    File file{std::fopen(path, mode), std::fclose};
    if (!file)
        throw std::runtime_error(std::string{"cannot open "} + path);
    return file;
}

std::vector<uint8_t> ReadAll(const char* path)
{
    const File file = Open(path, "rb");
    // A failed seek or ftell both end as -1, which is tested once below.
    const long size = std::fseek(file.get(), 0, SEEK_END) == 0 ? std::ftell(file.get()) : -1;
    std::rewind(file.get());
    // Clamped because -1 cast to size_t would ask for an enormous buffer before the error is
    // reported.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 0L)));
    // The file is read as one item, so a short read returns 0. An empty file skips the call, since
    // fread of zero bytes also returns 0 and would look like a failure.
    if (size < 0 || (size > 0 && std::fread(bytes.data(), bytes.size(), 1, file.get()) != 1))
        throw std::runtime_error(std::string{"cannot read "} + path);
    return bytes;
}

void Run(const Command& command, const char* inputPath, const char* outputPath)
{
    // The input is in memory before OUT is opened, because "wb" truncates: an unreadable IN leaves
    // OUT untouched, and both may name the same file.
    const std::vector<uint8_t> input = ReadAll(inputPath);
    const File output = outputPath ? Open(outputPath, "wb") : File{nullptr, std::fclose};
    command.run(input, Output{output.get()});
    // The deleter ignores what fclose returns, so buffered bytes are forced out here, where a
    // failure can still be reported.
    if (output && std::fflush(output.get()) != 0)
        throw std::runtime_error("cannot write the output");
}

int Usage()
{
    std::string text = "usage: korvane-codec VERB CODEC IN [OUT]\n";
    for (const Command& command : AllCommands()) {
        std::string line = std::string{"  "}.append(command.verb).append(" ").append(command.codec).append(" ");
        // Pads to column 22 and never cuts: "  decode jpeg " has 14 characters and gains 8 spaces.
        line.resize(std::max<size_t>(line.size(), 22), ' ');
        text.append(line).append(command.description).append("\n");
    }
    std::fputs(text.c_str(), stderr);
    return kExitUsage;
}

} // namespace
} // namespace korvane::tool

int main(int argc, char** argv)
{
    using namespace korvane::tool;
    if (argc != 4 && argc != 5)
        return Usage();
    for (const Command& command : AllCommands()) {
        if (command.verb != argv[1] || command.codec != argv[2])
            continue;
        try {
            Run(command, argv[3], argc == 5 ? argv[4] : nullptr);
            return 0;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "korvane-codec: %s\n", error.what());
            return kExitFailure;
        }
    }
    return Usage();
}
