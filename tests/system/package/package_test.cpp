/*
 * Builds the release zip, unpacks it and checks it from the unpacked files alone. The DLL's
 * imports are looked up in Wine's system directory before the DLL is registered and created from a
 * script. The zip's own camera and viewer then run against each other until a picture shows.
 */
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
    // The script's standard output is taken as the zip's path; the rename gives later steps a
    // fixed directory name.
    Output("unzip -q \"$(" + Quoted(SourcePath("tools/package")) + " .)\" && mv korvane-*/ unpacked");
    for (const char* name :
         {"include/korvane_decoder.tlb", "include/korvane_decoder.idl", "include/korvane_decoder.h",
          "samples/viewer.exe", "samples/page.html", "docs/host-guide.md", "README.md", "camera/camera"})
        EXPECT_TRUE(Exists(std::string{"unpacked/"} + name)) << name;

    const std::string imports = Output("i686-w64-mingw32-objdump -p unpacked/KorvaneDecoder.dll | "
                                       "sed -n 's/.*DLL Name: //p'");
    for (std::string_view rest = imports; !rest.empty();) {
        const std::string library{TakeLine(rest)};
        // The pipeline's status is that of grep, 0 only on a match: -i ignores case, -x wants the
        // whole file name.
        EXPECT_EQ(RunCommand("ls \"$WINEPREFIX\"/drive_c/windows/system32/ | grep -ix " + Quoted(library)).status, 0)
            << library;
    }

    WriteText("probe.vbs", "Set camera = CreateObject(\"KorvaneDecoder.KorvaneCtrl\")\n"
                           "WScript.Echo \"port \" & camera.HttpPort\n");
    Output("wine regsvr32 /s " + Quoted(PlatformPath(ScratchPath("unpacked/KorvaneDecoder.dll"))));
    // Dropping NUL bytes lets UTF-16 output match as plain text. The probe sets no port, so 80 is
    // the control's default.
    EXPECT_THAT(Output("wine cscript //nologo probe.vbs | tr -d '\\0'"), testing::HasSubstr("port 80"));

    // The camera to try, started as the zip's README says, shown by the viewer of the zip.
    const std::string readme = ReadText("unpacked/README.md");
    EXPECT_THAT(readme, testing::HasSubstr("python3 camera/camera --family 2k --port 8080"));
    EXPECT_THAT(readme, testing::HasSubstr("samples\\viewer.exe http://127.0.0.1:8080/"));
    const uint16_t port = FreePort();
    // With exec the shell becomes the camera, leaving no shell in between.
    const Peer camera{Format("cd unpacked && exec python3 camera/camera --family 2k --port %u", port), port};
    const ViewerProcess viewer =
        StartViewer(ScratchPath("unpacked/samples/viewer.exe"), Format("http://127.0.0.1:%u/", port));
    ASSERT_TRUE(viewer.process && viewer.window);
    EXPECT_TRUE(PumpUntil([&] { return ShowsAPicture(viewer.window); }));
    // Posting returns at once, so the wait below shows that the viewer exits by itself.
    PostMessageW(viewer.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(viewer.process, 20'000), WAIT_OBJECT_0);
    CloseHandle(viewer.process);
}

} // namespace
} // namespace korvane::test
