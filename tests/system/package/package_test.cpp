#include "com/base.h"
#include "foundation/base/text.h"
#include "support/files.h"
#include "support/host/control_host.h"
#include "support/process.h"

#include <gmock/gmock.h>

namespace korvane::test {
namespace {

// The sandbox's Wine prefix is new, so the control can only come from the zip.
TEST(Package, TheUnpackedControlRegistersAndNeedsOnlySystemLibraries)
{
    Output("unzip -q \"$(" + Quoted(SourcePath("tools/package")) + " .)\" && mv korvane-*/ unpacked");
    for (const char* name :
         {"include/korvane_decoder.tlb", "include/korvane_decoder.idl", "include/korvane_decoder.h",
          "samples/viewer.exe", "samples/page.html", "docs/host-guide.md", "README.md", "camera/camera"})
        EXPECT_TRUE(Exists(std::string{"unpacked/"} + name)) << name;

    const std::string imports = Output("i686-w64-mingw32-objdump -p unpacked/KorvaneDecoder.dll | "
                                       "sed -n 's/.*DLL Name: //p'");
    for (std::string_view rest = imports; !rest.empty();) {
        const std::string library{TakeLine(rest)};
        EXPECT_EQ(RunCommand("ls \"$WINEPREFIX\"/drive_c/windows/system32/ | grep -ix " + Quoted(library)).status, 0)
            << library;
    }

    WriteText("probe.vbs", "Set camera = CreateObject(\"KorvaneDecoder.KorvaneCtrl\")\n"
                           "WScript.Echo \"port \" & camera.HttpPort\n");
    Output("wine regsvr32 /s " + Quoted(PlatformPath(ScratchPath("unpacked/KorvaneDecoder.dll"))));
    EXPECT_THAT(Output("wine cscript //nologo probe.vbs | tr -d '\\0'"), testing::HasSubstr("port 80"));

    // The camera to try, started as the zip's README says, shown by the viewer of the zip.
    const std::string readme = ReadText("unpacked/README.md");
    EXPECT_THAT(readme, testing::HasSubstr("python3 camera/camera --family 2k --port 8080"));
    EXPECT_THAT(readme, testing::HasSubstr("samples\\viewer.exe http://127.0.0.1:8080/"));
    const uint16_t port = FreePort();
    const Peer camera{Format("cd unpacked && exec python3 camera/camera --family 2k --port %u", port), port};
    std::wstring command = com::ToWide(
        Format("\"%s\" http://127.0.0.1:%u/", PlatformPath(ScratchPath("unpacked/samples/viewer.exe")).c_str(), port),
        CP_UTF8);
    STARTUPINFOW startup{.cb = sizeof startup};
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    CloseHandle(process.hThread);
    HWND viewer = nullptr;
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(viewer = FindWindowW(L"KorvaneViewer", nullptr)); }));
    const auto showsAPicture = [&] {
        const Picture shown = Picture::OfWindow(viewer);
        const size_t pixels = static_cast<size_t>(shown.width) * shown.height;
        return pixels && shown.CountOf(RGB(0, 0, 0), 8) < pixels / 2 &&
               shown.CountOf(shown.At(shown.width / 2, shown.height / 2), 8) < pixels / 2;
    };
    EXPECT_TRUE(viewer && PumpUntil(showsAPicture));
    PostMessageW(viewer, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 20'000), WAIT_OBJECT_0);
    CloseHandle(process.hProcess);
}

} // namespace
} // namespace korvane::test
