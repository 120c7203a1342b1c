// Files for tests and benchmarks. A relative name means the same file to a test, to the product and to a command, so
// prefer those. Absolute paths returned here are Linux paths, which Wine also resolves. Failures throw.
#pragma once

#include "foundation/base/bytes.h"

#include <string>
#include <vector>

namespace korvane::test {

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
void WriteBytes(const std::string& path, ByteView bytes);
void WriteText(const std::string& path, std::string_view text);
bool Exists(const std::string& path);

// FromHex("00 3E 80 01"); white space is ignored.
Bytes FromHex(std::string_view hex);

// A file of the checkout: SourcePath("tools/camera").
std::string SourcePath(const std::string& relative);
// A camera's answer of tests/fixtures/cameras/, named after the simulated camera's style that serves it:
// CameraAnswer("sound-first.sdp").
std::string CameraAnswer(const std::string& name);
// A file beside the running program, in this build's bin/.
std::string BinPath(const std::string& name);
// A file in the working folder.
std::string ScratchPath(const std::string& name = {});
// An absolute Linux path as the product's platform spells it: "Z:\..." under Wine.
std::string PlatformPath(const std::string& path);

// Makes an empty folder of that name in the sandbox the working folder.
void EnterScratchFolder(const std::string& name);

// The path of a file that `command` writes to "$OUT". It is made once and shared by all tests that give the same name
// and command, so treat it as read-only:
//   Generated("bars.mjpeg", "ffmpeg -v error -f lavfi -i testsrc2=s=320x240:d=1 -f mjpeg $OUT")
std::string Generated(const std::string& name, const std::string& command);

} // namespace korvane::test
