// What the host guide tells an integrator to do, done as it says: the sample viewer run as a user runs it, and a host
// of its own that attaches the control to a window.
#include "com/window.h"
#include "foundation/base/text.h"
#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"
#include "support/recording/judge.h"

#include <gmock/gmock.h>

namespace korvane::test {
namespace {

// These tests follow the steps an integrator would take and check the outcome from outside. The
// first runs the viewer as a separate process, closes it through its window and then examines the
// recordings it left. The second attaches the control to plain windows through atl.dll, in
// different orders of showing, sizing and initialising. The third loads the address from a
// property bag and checks when the control connects without being told to. A simulated camera
// supplies the video throughout.
constexpr int kContainerId = 104; // the viewer's child that holds the control

TEST(SampleViewer, ShowsTheCameraRecordsItAndClosesCleanly)
{
    const SimulatedCamera camera{
        Format("--family 7k --serve-rtsp --rtsp-port %u --size 320x240 --fps 10 --text Simulated", FreePort())};
    // Needed before the viewer starts, as a separate process can only find the control through its
    // registration.
    RegisterControl();
    // The recordings are looked for in the current folder, so a fresh one keeps files from
    // elsewhere out of the list.
    EnterScratchFolder("viewer");
    const ViewerProcess started = StartViewer(BinPath("viewer.exe"), camera.Url("/") + " /record");
    const HANDLE process = started.process;
    const HWND viewer = started.window;
    ASSERT_TRUE(process && viewer);
    // Looked up again on each call, because the control's window may not exist yet when the
    // viewer's does.
    const auto control = [&] { return GetWindow(GetDlgItem(viewer, kContainerId), GW_CHILD); };
    EXPECT_TRUE(PumpUntil([&] { return ShowsAPicture(control()); }));
    Picture::OfWindow(viewer).SavePng("viewer.png");
    const auto recordings = [] {
        std::vector<std::string> files = FilesIn(".");
        std::erase_if(files, [](const std::string& file) { return !file.ends_with(".mp4"); });
        return files;
    };
    ASSERT_TRUE(PumpUntil([&] { return !recordings().empty(); }));
    // A file appears as soon as recording starts. Three more seconds at 10 frames a second give
    // about 30 frames, well over the 10 packets asked for below.
    PumpFor(std::chrono::seconds{3});

    // Posted, not sent, so the test doesn't hang inside the viewer's shutdown; the wait below
    // gives that 20 seconds.
    PostMessageW(viewer, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(process, 20'000), WAIT_OBJECT_0);
    // Starts as a value that fails the check for 0, in case the exit code can't be read.
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    EXPECT_EQ(exitCode, 0u);

    // The files are judged only after the process has ended, because closing is what completes
    // them. The name needs eight digits that begin with 20, a hyphen and six more digits.
    ASSERT_THAT(recordings(),
                testing::Contains(testing::ContainsRegex("/CLIP_20\\d\\d\\d\\d\\d\\d-\\d\\d\\d\\d\\d\\d\\.mp4$")));
    for (const std::string& file : recordings()) {
        EXPECT_EQ(Complaints(file), "") << file;
        EXPECT_GT(VideoFacts(file).packets, 10) << file;
    }
}

// With and without InitNew, into a container that is shown before or after, or sized only afterwards: every way gives
// the control its window.
TEST(GuideHost, AControlAttachedToAWindowGetsOneOfItsOwnAndConnects)
{
    RegisterControl();
    const SimulatedCamera camera{"--family 2k --size 160x120 --fps 5 --clip 5"};
    using Attach = HRESULT WINAPI(IUnknown*, HWND, IUnknown**);
    // The function is looked up at run time, so the test needs no import library for it. The step
    // through `void*` keeps compilers from warning about a cast between unlike function types.
    const auto attach = reinterpret_cast<Attach*>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"atl.dll"), "AtlAxAttachControl")));
    ASSERT_TRUE(attach);
    for (const bool initNew : {false, true}) {
        // Three pairs, each with and without InitNew, make six runs. Hidden and unsized together
        // is not among them.
        for (const auto& [shownFirst, sizedFirst] : {std::pair{true, true}, {false, true}, {true, false}}) {
            SCOPED_TRACE(Format("InitNew %d, shown first %d, sized first %d", initNew, shownFirst, sizedFirst));
            const HWND frame = com::CreateStockWindow(
                L"#32770", {.bounds = {40, 40, 370, 346}, .style = WS_POPUP | (shownFirst ? WS_VISIBLE : 0u)});
            const HWND container =
                com::CreateStockWindow(L"STATIC", {.parent = frame,
                                                   .bounds = {0, 0, sizedFirst ? 330 : 0, sizedFirst ? 306 : 0},
                                                   .style = WS_CHILD | WS_VISIBLE});
            ComPtr<IKorvaneCtrl> control;
            ASSERT_EQ(
                CoCreateInstance(CLSID_KorvaneCtrl, nullptr, CLSCTX_INPROC_SERVER, IID_IKorvaneCtrl, control.putVoid()),
                S_OK);
            // Comes before the attaching, because a control has to be initialised before it is
            // activated.
            if (initNew) {
                EXPECT_EQ(com::Query<IPersistStreamInit>(control.get())->InitNew(), S_OK);
            }
            ComPtr<IUnknown> site;
            ASSERT_EQ(attach(control.get(), container, site.put()), S_OK);
            // What was held back is done only now, with the control already attached: a hidden
            // frame is shown, or a container of 0 by 0 grows to 330 by 306.
            if (!shownFirst)
                ShowWindow(frame, SW_SHOWNA);
            if (!sizedFirst)
                MoveWindow(container, 0, 0, 330, 306, TRUE);

            HWND window = nullptr;
            com::Query<IOleWindow>(control.get())->GetWindow(&window);
            // The control must have a window of its own directly inside the container, not borrow
            // the container's.
            EXPECT_EQ(GetParent(window), container);
            control->put_DisplayErrorMsg(VARIANT_FALSE);
            control->put_ServerModelType(esrv2KServer);
            control->put_Url(com::Bstr{com::ToWide(camera.Url("/video.mjpg"))}.Get());
            // Starts at -1, so the 0 expected below can only have been written by Connect.
            LONG outcome = -1;
            EXPECT_EQ(control->Connect(&outcome), S_OK);
            EXPECT_EQ(outcome, 0);
            EXPECT_TRUE(PumpUntil([&] { return ShowsAPicture(window); }));
            control->Disconnect();
            // The container's object goes before its window does. `control` is let go last, at the
            // end of the round, when the frame is already destroyed.
            site.reset();
            DestroyWindow(frame);
        }
    }
}

// A page's PARAM elements can give the whole address, and the page then connects with no script; a host whose site
// names no page connects when it calls Connect.
TEST(GuideHost, ParametersWithAnAddressConnectAPageByThemselves)
{
    const SimulatedCamera camera{"--family 2k --size 160x120 --fps 5"};
    // Two addresses of pages, one from the web and one from disk, and an empty one for a host that
    // names no page.
    for (const std::string pageUrl : {"http://site.test/page.html", "file:///C:/samples/page.html", ""}) {
        SCOPED_TRACE(pageUrl);
        ControlHost host{{.window = false, .pageUrl = pageUrl}};
        const auto params = PropertyBag::Make(
            {{"RemoteIPAddr", "127.0.0.1"}, {"HttpPort", camera.Port()}, {"ServerModelType", esrv2KServer}});
        // Loaded before the activation, so the address is already known when the control becomes
        // active.
        ASSERT_EQ(host.As<IPersistPropertyBag>()->Load(params.get(), nullptr), S_OK);
        host.Activate();
        if (pageUrl.empty()) {
            // Two seconds of pumping give an unwanted connection time to show itself; without them
            // the status would be read too early to prove anything.
            PumpFor(std::chrono::seconds{2});
            EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
            EXPECT_EQ(host.Call("Connect"), 0);
        }
        // Each of the three cases has to end here: the pages without any call, the other host
        // after its Connect.
        EXPECT_TRUE(host.WaitForEvent("OnConnectionOK(1)")) << testing::PrintToString(host.Log());
    }
}

} // namespace
} // namespace korvane::test
