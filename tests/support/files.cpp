/*
 * Reads and writes whole files and builds paths from environment variables that have to be set
 * before the program starts. The byte functions go through the text functions, which open files in
 * binary mode, so line ends stay as they are. One shared string holds the working folder:
 * ScratchPath reads it and EnterScratchFolder replaces it together with the current directory, so
 * enter the folder before building paths in it.
 */
#include "support/files.h"

#include "foundation/base/text.h"
#include "support/process.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvane::test {
namespace {

std::string SandboxVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        throw std::runtime_error{"Start this program with ./dev run"};
    return value;
}

std::string& WorkingFolder()
{
    static std::string folder = SandboxVariable("KORVANE_SCRATCH");
    return folder;
}

} // namespace

std::string ReadText(const std::string& path)
{
    std::ifstream file{path, std::ios::binary};
    if (!file)
        throw std::runtime_error{"Cannot read " + path};
    std::ostringstream text;
    text << file.rdbuf();
    return std::move(text).str();
}

Bytes ReadBytes(const std::string& path)
{
    const std::string text = ReadText(path);
    const ByteView bytes = AsBytes(text);
    return {bytes.begin(), bytes.end()};
}

void WriteText(const std::string& path, std::string_view text)
{
    std::ofstream file{path, std::ios::binary};
    // The flush brings a write error to light here; left to the destructor, it would pass
    // unnoticed.
    if (!(file << text << std::flush))
        throw std::runtime_error{"Cannot write " + path};
}

void WriteBytes(const std::string& path, ByteView bytes)
{
    WriteText(path, AsText(bytes));
}

bool Exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

Bytes FromHex(std::string_view hex)
{
    Bytes bytes;
    // Trimming before each pair allows space between pairs but not inside one. A lone last digit
    // ends in an exception.
    for (hex = Trim(hex); !hex.empty(); hex = Trim(hex.substr(2)))
        bytes.push_back(ParseNumber<uint8_t>(hex.substr(0, 2), 16).value());
    bytes.shrink_to_fit(); // so that ASan sees a read past the end
    return bytes;
}

std::string SourcePath(const std::string& relative)
{
    return SandboxVariable("KORVANE_ROOT") + "/" + relative;
}

std::string CameraAnswer(const std::string& name)
{
    return ReadText(SourcePath("tests/fixtures/cameras/" + name));
}

std::string BinPath(const std::string& name)
{
    return SandboxVariable("KORVANE_BIN") + "/" + name;
}

std::string ScratchPath(const std::string& name)
{
    return name.empty() ? WorkingFolder() : WorkingFolder() + "/" + name;
}

void EnterScratchFolder(const std::string& name)
{
    // Starts from the variable, not from WorkingFolder(), so a second call makes a sibling and not
    // a folder inside the first.
    const std::string root = SandboxVariable("KORVANE_SCRATCH");
    std::string folder = root + "/" + name;
    // create_directory returns false for a folder that exists, so a repeated "a" becomes "a-2",
    // then "a-3".
    for (int repeat = 2; !std::filesystem::create_directory(PlatformPath(folder)); ++repeat)
        folder = root + "/" + name + "-" + std::to_string(repeat);
    std::filesystem::current_path(PlatformPath(folder));
    WorkingFolder() = folder;
}

std::string Generated(const std::string& name, const std::string& command)
{
    // The command picks the folder, so the same name with another command is another file. An
    // empty command would give 811c9dc5.
    uint32_t hash = 2166136261; // FNV-1a, which is the same in both builds
    for (const uint8_t byte : AsBytes(command))
        hash = (hash ^ byte) * 16777619;
    const std::string folder = SourcePath(Format("build/generated/%08x", hash));
    const std::string path = folder + "/" + name;
    if (!Exists(path)) {
        // The test above only saves starting a shell; the one under the lock decides, so of
        // several processes one runs the command and the rest find its file. The rename comes
        // last, so a failed command leaves nothing under the final name.
        Output("mkdir -p " + Quoted(folder) + " && cd " + Quoted(folder) + " && export OUT=" + Quoted("new-" + name) +
               " && exec 9>lock && flock 9 && if [ ! -e " + Quoted(name) + " ]; then rm -f \"$OUT\" && (" + command +
               "\n) && mv \"$OUT\" " + Quoted(name) + "; fi");
    }
    return path;
}

} // namespace korvane::test
