// Still pictures in files, arrays, mail and local URLs.
#include "helpers.h"

#include "com/registry.h"
#include "control/local_server/simple_http_server.h"
#include "foundation/base/text.h"
#include "support/camera/simulated_camera.h"

namespace korvane::test {
namespace {

// The other sizes here rest on this 160x120, such as the default part in Difference and the info
// text [160,120].
std::string Bars()
{
    return Generated("small-bars.jpg", "ffmpeg -v error -f lavfi -i smptebars=s=160x120 -frames:v 1 -q:v 2"
                                       " -pix_fmt yuvj420p -f mjpeg $OUT");
}

// How far a file, as ffmpeg decodes it, is from that part of the source.
double Difference(const std::string& file, const RECT& part = {0, 0, 160, 120})
{
    const Picture picture = Picture::OfFile(file);
    // 255 is the most that two levels can differ, so a picture of the wrong size fails every
    // comparison with kSimilar instead of being compared.
    if (picture.width != part.right - part.left || picture.height != part.bottom - part.top)
        return 255;
    return picture.DifferenceFrom(Picture::OfFile(Bars()).Cropped(part));
}

// The engine takes a JPEG's levels as those of video, which alone makes a difference of about 8.
constexpr double kSimilar = 12;

// Each test gets a camera of its own that sends the bars, and a pair of values for the results of
// Get.
class Snapshots : public testing::Test {
protected:
    bool Play(ControlHost& host)
    {
        host.Put("ServerModelType", esrv2KServer);
        host.Put("Url", camera.Url("/video.mjpg"));
        // The second picture comes after the news of their size.
        return host.ConnectAndAwaitVideo() && host.WaitForEvent("OnNewVideo", 3);
    }

    // Returns the control's code and leaves the picture in data and its size in info.
    long Get(ControlHost& host, long format)
    {
        // Emptied first, so that a failed call cannot leave the picture of an earlier one to be
        // checked.
        data = info = {};
        return host.Call("GetSnapshot", {format, &data, &info});
    }

    SimulatedCamera camera{"--family 2k --fps 5 --jpeg " + Bars()};
    Value data;
    Value info;
};

TEST_F(Snapshots, EveryFormatMatchesTheSource)
{
    ControlHost host;
    // No picture has come yet, which has a code of its own, 1405.
    EXPECT_EQ(Get(host, ePicFmtBmp), 1405);
    ASSERT_TRUE(Play(host));

    // Switched on beforehand to show below that taking a snapshot leaves the host's setting alone.
    host.Put("NotifyVideoData", true);
    ASSERT_EQ(host.Call("SaveSnapshot", {ePicFmtBmp, "still.bmp"}), 0);
    EXPECT_LT(Difference("still.bmp"), kSimilar);
    EXPECT_NE(host.Number("NotifyVideoData"), 0);

    // Pairs each format with ffmpeg's name for the same layout. YV12 has none here: it is IYUV
    // with the two colour planes exchanged, so it is read as yuv420p and swapuv puts them right.
    for (const auto& [format, layout] : {std::pair{ePicFmtYUY2, "yuyv422"},
                                         {ePicFmtRaw24, "bgr24"},
                                         {ePicFmtIYUV, "yuv420p"},
                                         {ePicFmtYV12, "yuv420p"}}) {
        ASSERT_EQ(Get(host, format), 0);
        EXPECT_EQ(info.Text(), "[160,120]");
        WriteBytes("still.raw", data.Data());
        // Raw data has no header, so size and layout must be told. The files are reused for each
        // format, and -y lets ffmpeg overwrite the last still.png.
        Output(Format("ffmpeg -v error -y -f rawvideo -s 160x120 -pix_fmt %s -i still.raw %s still.png", layout,
                      format == ePicFmtYV12 ? "-vf swapuv" : ""));
        EXPECT_LT(Difference("still.png"), kSimilar) << format;
    }

    // Each kind of failure has its own code: 1404 for an unknown format, 1501 for an empty file
    // name, 1502 for a file that cannot be written.
    EXPECT_EQ(Get(host, 7), 1404);
    EXPECT_EQ(host.Call("SaveSnapshot", {ePicFmtJpeg, ""}), 1501);
    EXPECT_EQ(host.Call("SaveSnapshot", {ePicFmtJpeg, "nowhere\\still.jpg"}), 1502);
}

TEST_F(Snapshots, AJpegIsTheReceivedOneAlsoWithoutDecoding)
{
    ControlHost host;
    ASSERT_TRUE(Play(host));
    ASSERT_EQ(Get(host, ePicFmtJpeg), 0);
    // Byte for byte the camera's own file, so it was not decoded and encoded again. Comparing
    // inside EXPECT_TRUE keeps a failure from printing all the bytes.
    EXPECT_TRUE(data.Data() == ReadBytes(Bars()));

    host.Put("DecodeAV", false);
    // The other formats are made from a decoded picture, so without decoding they fail with 1416,
    // while a JPEG can be passed on as it came.
    EXPECT_EQ(Get(host, ePicFmtYUY2), 1416);
    // Tried again until it succeeds, as a picture may first have to arrive after the switch.
    ASSERT_TRUE(PumpUntil([&] { return Get(host, ePicFmtJpeg) == 0; }));
    EXPECT_TRUE(data.Data() == ReadBytes(Bars()));
    EXPECT_EQ(info.Text(), "[160,120]");
}

TEST_F(Snapshots, ACropServesTheNextSnapshotOnly)
{
    ControlHost host;
    ASSERT_TRUE(Play(host));
    // Meant to be trimmed. From column 101 only 59 of the 10000 columns remain, and all is brought
    // down to even numbers: left 100, width 58, height 40. That gives the part from 100,50 to
    // 158,90 expected below.
    ASSERT_EQ(host.Call("CropSnapshotInfo", {101, 50, 10000, 41}), 0);
    ASSERT_EQ(host.Call("SaveSnapshot", {ePicFmtJpeg, "part.jpg"}), 0);
    EXPECT_LT(Difference("part.jpg", {100, 50, 158, 90}), kSimilar);

    // A cropped BMP of this size fails with 1405, yet the failure uses up the crop: the same call
    // then succeeds with the whole picture.
    ASSERT_EQ(host.Call("CropSnapshotInfo", {0, 0, 20, 20}), 0);
    EXPECT_EQ(Get(host, ePicFmtBmp), 1405);
    EXPECT_EQ(Get(host, ePicFmtBmp), 0);
    EXPECT_EQ(info.Text(), "[160,120]");

    // Columns run from 0 to 159, so 160 is the first one outside. A corner outside the picture is
    // refused, whereas too great a size is only trimmed, as above.
    EXPECT_EQ(host.Call("CropSnapshotInfo", {160, 0, 20, 20}), 1411);
    EXPECT_EQ(host.Call("CropSnapshotInfo", {0, -1, 20, 20}), 1411);
}

TEST_F(Snapshots, AUrlServesItsPictureOnceAndOnLoopbackOnly)
{
    ControlHost host;
    EXPECT_EQ(host.Text("SnapshotUrl"), "");
    ASSERT_TRUE(Play(host));
    const std::string url = host.Text("SnapshotUrl");
    ASSERT_THAT(url, testing::MatchesRegex("http://127.0.0.1:65535/video\\d+.jpg"));
    EXPECT_NE(RunCommand("curl -s http://127.0.0.2:65535/").status, 0);
    // Any program here can reach the port, but only the URL's holder gets the picture.
    const std::string path = url.substr(url.rfind('/'));
    // Near misses of the right path. None may use up the picture, which the proper request further
    // down must still get.
    for (const std::string& other : {std::string{"/"}, std::string{"/video.jpg"}, path + "x", "/x" + path})
        EXPECT_EQ(Output("curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:65535" + other), "404") << other;
    EXPECT_EQ(Output("curl -s -o /dev/null -w '%{http_code}' -X POST " + url), "404");
    // A client that would keep the connection hears the close that the 404 announces, with nobody coming after it.
    const CommandResult kept = RunCommand("exec 3<>/dev/tcp/127.0.0.1/65535 && printf 'GET / HTTP/1.1\\r\\n\\r\\n' >&3"
                                          " && timeout 5 cat <&3");
    // Zero means that cat saw the connection close by itself; after 5 s timeout would have ended
    // it with another status.
    EXPECT_EQ(kept.status, 0);
    EXPECT_THAT(kept.output, testing::StartsWith("HTTP/1.1 404 Not Found\r\n"));
    // The long cookie makes the request's headers exceed 3000 bytes, and the server must still
    // read them to the end before it answers.
    EXPECT_EQ(Output("curl -sf -o served.jpg -w '%{content_type}' -H 'Cookie: " + std::string(3000, 'c') + "' " + url),
              "image/jpeg");
    EXPECT_TRUE(ReadBytes("served.jpg") == ReadBytes(Bars()));
    EXPECT_NE(RunCommand("curl -s " + url).status, 0);

    std::string last;
    // Ten URLs can wait to be fetched at the same time. Each read that gives one takes a place, so
    // the eleventh is empty.
    for (int slot = 0; slot < 10; ++slot)
        ASSERT_TRUE(PumpUntil([&] { return !(last = host.Text("SnapshotUrl")).empty(); })) << slot;
    EXPECT_EQ(host.Text("SnapshotUrl"), "");
    host.Destroy();
    // Never fetched, so it would still be good if the server outlived the control.
    EXPECT_NE(RunCommand("curl -s " + last).status, 0);
}

TEST(LocalServer, TheExportsServeAPictureAndObeyTheStopFlag)
{
    const HMODULE module = LoadLibraryA(ControlPath().c_str());
    // The first argument serves only to tell the function's type; it is a null pointer and is not
    // called. A missing export also gives null, which the assertion on all three catches.
    const auto exported = [&]<typename Function>(Function*, const char* name) {
        return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    };
    const auto initial = exported(decltype(&SimpleHTTPServer_Initial){}, "SimpleHTTPServer_Initial");
    const auto run = exported(decltype(&SimpleHTTPServer_Run){}, "SimpleHTTPServer_Run");
    const auto release = exported(decltype(&SimpleHTTPServer_Release){}, "SimpleHTTPServer_Release");
    ASSERT_TRUE(initial && run && release);

    HSimpleHTTPServer server = nullptr;
    uint16_t port = 0;
    ASSERT_EQ(initial(&server, &port), kOk);
    const Bytes picture(3 << 20, 'p'); // more than one send takes
    // With the flag already set Run must return at once. Nobody has connected, so otherwise it
    // would go on waiting here.
    int32_t stop = 1;
    EXPECT_EQ(run(server, picture.data(), picture.size(), &stop), kOk);
    stop = 0;
    EXPECT_EQ(run(server, nullptr, 0, &stop), kLocalServerErrNullPicture);

    // Connects and leaves without a word. The connection stays queued until Run accepts it and
    // finds nothing to receive.
    Output("exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port));
    EXPECT_EQ(run(server, picture.data(), picture.size(), &stop), kLocalServerErrReceive);

    // Runs beside the test, because Run holds this thread until the picture is sent. At 4 MB a
    // second the 3 MB take most of a second, so the server has to wait for its client between
    // sends.
    Peer curl{"curl -sf --limit-rate 4M " + LocalUrl(port) + " | wc -c"};
    EXPECT_EQ(run(server, picture.data(), picture.size(), &stop), kOk);
    EXPECT_EQ(Trim(curl.Wait().output), std::to_string(picture.size()));
    // Takes the handle's address and sets the handle to null, so a second release is told apart
    // from the first.
    EXPECT_EQ(release(&server), kOk);
    EXPECT_EQ(release(&server), kLocalServerErrNullHandle);
    FreeLibrary(module);
}

// The system's MAPI32.DLL passes the call on to the default mail program, which the profile may announce. The Wine
// prefix outlives the test, and a control built later must not find the announcement.
struct MailProgram {
    explicit MailProgram(bool announced)
    {
        // The user's choice of mail program comes before the machine's, and a new Wine prefix makes its own the
        // user's choice, so the stand-in is made both.
        const std::wstring clients = L"Software\\Clients\\Mail";
        for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            // A value without a name is the key's default, which holds the chosen client's name.
            // The subkey of that name tells which DLL to load.
            com::RegKey::Create(root, clients).WriteText(L"", L"Stand-in");
            com::RegKey::Create(root, clients + L"\\Stand-in")
                .WriteText(L"DLLPath", com::ToWide(PlatformPath(BinPath("mail_client.dll"))));
        }
        // Null deletes the entry, so an announcement left from before is also gone.
        WriteProfileStringA("Mail", "MAPI", announced ? "1" : nullptr);
    }
    ~MailProgram() { WriteProfileStringA("Mail", "MAPI", nullptr); }
};

TEST_F(Snapshots, WithoutSimpleMapiInTheProfileMailFailsQuietly)
{
    const MailProgram unannounced{false};
    ControlHost host;
    ASSERT_TRUE(Play(host));
    EXPECT_EQ(host.Call("SaveSendMail", {ePicFmtJpeg, "guard@site.test"}), -1);
    EXPECT_EQ(GetFileAttributesA("mail.txt"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Snapshots, APageWritesOnlyLocalPicturesButMayMailThem)
{
    const MailProgram announced{true};
    ControlHost page{{.window = false, .pageUrl = "http://site.test/"}};
    // Before Activate, which might otherwise connect at once and spoil the check for a missing
    // picture.
    page.Put("AutoStartConnection", false);
    page.Activate();
    // Without a picture the code is -2, to be told from the -1 of mail that failed.
    EXPECT_EQ(page.Call("SaveSendMail", {ePicFmtBmp, "guard@site.test"}), -2);
    ASSERT_TRUE(Play(page));

    // A device path reaches a file without the usual treatment of names. The loop adds the form
    // with one backslash and two question marks, made by replacing the first two characters.
    const std::string device = "\\\\?\\" + PlatformPath(ScratchPath("far.bmp"));
    // The others are an extension that is no picture's, one that belongs to another format than
    // BMP, and a stream named b.bmp within a.exe.
    for (const std::string& name : {device, "\\?" + device.substr(2), {"a.exe"}, {"a.jpg"}, {"a.exe:b.bmp"}})
        EXPECT_EQ(page.Call("SaveSnapshot", {ePicFmtBmp, name}), 1502) << name;
    EXPECT_EQ(page.Call("SaveSnapshot", {ePicFmtJpeg, "a.JPEG"}), 0);
    // Nor does it replace a picture of the user's, nor one of its own.
    WriteText("mine.jpg", "the user's picture");
    for (const char* taken : {"mine.jpg", "a.JPEG"})
        EXPECT_EQ(page.Call("SaveSnapshot", {ePicFmtJpeg, taken}), 1502) << taken;
    EXPECT_EQ(ReadText("mine.jpg"), "the user's picture");
    EXPECT_EQ(page.Call("SaveSnapshot", {ePicFmtIYUV, "a.yuv"}), 0);

    for (const auto& [address, outcome] : {std::pair{"guard@site.test", 0}, {"cancel", 0}, {"fail", -1}}) {
        EXPECT_EQ(page.Call("SaveSendMail", {ePicFmtBmp, address}), outcome);
        const std::string mail = ReadText("mail.txt");
        std::string_view lines = mail;
        EXPECT_EQ(TakeLine(lines), address);
        EXPECT_EQ(TakeLine(lines), "Snapshot.bmp");
        // The third line is the path of the attached file, which must be gone after the call, also
        // when the mail was cancelled or failed.
        EXPECT_EQ(GetFileAttributesA(std::string{TakeLine(lines)}.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    EXPECT_LT(Difference("attachment"), kSimilar);
}

} // namespace
} // namespace korvane::test
