#include "control/features/snapshots.h"

#include "control/display.h"
#include "control/features/engine.h"
#include "control/features/frames.h"
#include "control/features/notifications.h"
#include "control/local_server/simple_http_server.h"
#include "control/out_variant.h"
#include "foundation/base/text.h"
#include "foundation/digest/random.h"
#include "foundation/file/file.h"
#include "foundation/os/clock.h"
#include "foundation/os/owner.h"

#include <mapi.h>

namespace korvane {

// ---- What the snapshots reach of the control ----

HAvSyncChannel SnapshotReach::Channel() const
{
    return ctrl_.engine.channel.get();
}
void SnapshotReach::SetChannelJpegQuality(uint32_t quality) const
{
    SetChannelOption(ctrl_, channel_option::JpegQuality{quality});
}
uint32_t SnapshotReach::JpegQuality() const
{
    return static_cast<uint32_t>(ctrl_.display.jpegQuality.load());
}
FrameState& SnapshotReach::Frames() const
{
    return ctrl_.frames;
}
bool SnapshotReach::NotifiesVideoData() const
{
    return ctrl_.notifications.videoData;
}
void SnapshotReach::SetNotifyVideoData(bool on) const
{
    ctrl_.put_NotifyVideoData(com::ToVariantBool(on));
}
HWND SnapshotReach::ControlWindow() const
{
    return ctrl_.ControlWindow();
}
HWND SnapshotReach::VideoWindow() const
{
    return ctrl_.display.videoWindow;
}

namespace {

constexpr LONG kUnknownFormat = 1404;
constexpr LONG kNoPicture = 1405;
constexpr LONG kNeedsDecoding = 1416;
constexpr LONG kNoFileName = 1501;
constexpr LONG kCannotCreateFile = 1502;
constexpr LONG kCannotWriteFile = 1503;

constexpr LONG kMailUnavailable = -1;
constexpr LONG kMailHasNoPicture = -2;
constexpr LONG kNoTemporaryFolder = -6;
constexpr LONG kNoTemporaryFile = -7;

constexpr uint32_t kUrlLifetimeMs = 60000;

struct Snapshot {
    long width = 0;
    long height = 0;
    std::vector<uint8_t> bytes;
};

// ---- Taking the picture ----

bool IsKnownFormat(EPictureFormat format)
{
    return format == ePicFmtYUY2 || EngineImageFormat(format) != AvSyncImageFormat::Yuy2;
}

LONG CopyKeptFrame(FrameState& frames, Snapshot& snapshot)
{
    const Lock guard{frames.keptLock};
    const KeptFrame& kept = frames.kept;
    if (kept.codec != CodecId::Jpeg || kept.payload.empty())
        return kNoPicture;
    snapshot = {static_cast<long>(kept.width), static_cast<long>(kept.height), kept.payload};
    return kDone;
}

// Gives the engine's memory back. Only a null picture is refused, and the owner never holds one.
void FreeSnapshot(TAvSyncPicture* picture)
{
    IgnoreResult(AvSync_FreeSnapshot(picture));
}

LONG AskEngine(SnapshotState& state, SnapshotReach reach, EPictureFormat format, bool asReceived, Snapshot& snapshot)
{
    const uint32_t converted = AvSyncSnapshotMode(EngineImageFormat(format));
    const uint32_t whole = asReceived ? AvSyncSnapshotMode(AvSyncSnapshotKind::AsReceived) : converted;
    const auto crop = std::exchange(state.crop, std::nullopt);
    TAvSyncPicture picture;
    if (Failed(crop ? AvSync_GetSnapshotRegion(reach.Channel(), &picture, converted, &*crop)
                    : AvSync_GetSnapshot(reach.Channel(), &picture, whole)))
        return kNoPicture;
    const Owner<TAvSyncPicture*, FreeSnapshot> owner{&picture};
    snapshot = {static_cast<long>(picture.width),
                static_cast<long>(picture.height),
                {picture.data, picture.data + picture.size}};
    return snapshot.bytes.empty() ? kNoPicture : kDone;
}

LONG TakeSnapshot(SnapshotState& state, SnapshotReach reach, EPictureFormat format, Snapshot& snapshot)
{
    FrameState& frames = reach.Frames();
    const bool asReceived = format == ePicFmtJpeg && !state.decodeSnapshot && frames.videoCodec == eViCodecMJpeg;
    if (!asReceived && !frames.decode)
        return kNeedsDecoding;
    if (!IsKnownFormat(format))
        return kUnknownFormat;
    if (!reach.Channel())
        return kNotAvailableYet;
    return frames.decode ? AskEngine(state, reach, format, asReceived, snapshot) : CopyKeptFrame(frames, snapshot);
}

// ---- Files ----

// While the window thread writes, the render thread need not wait for it with pictures for the host.
class VideoDataPause {
public:
    explicit VideoDataPause(SnapshotReach reach) : reach_{reach}, wasOn_{reach.NotifiesVideoData()}
    {
        reach_.SetNotifyVideoData(false);
    }
    ~VideoDataPause() { reach_.SetNotifyVideoData(wasOn_); }

private:
    const SnapshotReach reach_;
    const bool wasOn_;
};

// A page may write pictures, but not programs, and not to a server that would learn the user's Windows login.
bool MayPageWrite(std::wstring_view path, EPictureFormat format)
{
    // "\??\UNC\" leads to the network too, and "a.exe:b.jpg" makes a file named a.exe.
    constexpr size_t kAfterDrive = 2;
    if (IsUncPath(path) || path.find(L'?') != path.npos || path.find(L':', kAfterDrive) != path.npos)
        return false;
    const std::string name = com::ToAnsi(path, CP_UTF8);
    switch (format) {
    case ePicFmtJpeg: return EndsWithNoCase(name, ".jpg") || EndsWithNoCase(name, ".jpeg");
    case ePicFmtBmp: return EndsWithNoCase(name, ".bmp");
    default: return EndsWithNoCase(name, ".raw") || EndsWithNoCase(name, ".yuv");
    }
}

// `mode` is FileMode::CreateNew where the file must not replace one: a page may name a file that the user keeps.
LONG WriteSnapshot(SnapshotState& state, SnapshotReach reach, EPictureFormat format, const FilePath& path,
                   FileMode mode)
{
    const VideoDataPause pause{reach};
    Snapshot snapshot;
    if (const LONG failure = TakeSnapshot(state, reach, format, snapshot))
        return failure;
    File file;
    if (file.Open(path, mode) != FileStatus::Ok)
        return kCannotCreateFile;
    if (file.Write(snapshot.bytes) == FileStatus::Ok)
        return kDone;
    file.Close();
    RemoveFile(path);
    return kCannotWriteFile;
}

// ---- Mail ----

LPMAPISENDMAIL FindSendMail(const SnapshotState& state)
{
    const FARPROC entry = state.mapi ? GetProcAddress(state.mapi.get(), "MAPISendMail") : nullptr;
    return reinterpret_cast<LPMAPISENDMAIL>(reinterpret_cast<void*>(entry));
}

LONG MailSnapshot(SnapshotState& state, SnapshotReach reach, EPictureFormat format, std::string address, char* path)
{
    const LPMAPISENDMAIL sendMail = FindSendMail(state);
    if (!sendMail)
        return kMailUnavailable;
    if (WriteSnapshot(state, reach, format, path, FileMode::Overwrite) != kDone)
        return kMailHasNoPicture;

    std::string shownName = format == ePicFmtBmp ? "Snapshot.bmp" : "Snapshot.jpg";
    MapiFileDesc attachment{.nPosition = ULONG_MAX, .lpszPathName = path, .lpszFileName = shownName.data()};
    MapiRecipDesc recipient{.ulRecipClass = MAPI_TO, .lpszName = address.data(), .lpszAddress = address.data()};
    MapiMessage message{.nRecipCount = 1, .lpRecips = &recipient, .nFileCount = 1, .lpFiles = &attachment};

    const HWND window = reach.ControlWindow();
    SetCapture(window);
    SetFocus(reach.VideoWindow());
    const ULONG result = sendMail(0, reinterpret_cast<ULONG_PTR>(window), &message, MAPI_LOGON_UI | MAPI_DIALOG, 0);
    ReleaseCapture();
    return result == SUCCESS_SUCCESS || result == MAPI_USER_ABORT ? kDone : kMailUnavailable;
}

// A temporary file that cannot be deleted stays in the temporary folder: the mail has gone, and nobody is left to hear.
void DeleteTemporaryFile(const char* path)
{
    DeleteFileA(path);
}

// ---- Local URLs ----

// Stops the server and closes its port. Nobody is left to hear of a failure.
void CloseServer(HSimpleHTTPServer server)
{
    IgnoreResult(SimpleHTTPServer_Release(&server));
}

struct OfferedPicture {
    Snapshot snapshot;
    std::string path;
    Owner<HSimpleHTTPServer, CloseServer> server; // last, so that it goes first
};

void SnapshotServerThread(const SnapshotState& state, OfferedPicture& offer)
{
    const uint64_t deadline = OSTime_GetTickMs64() + kUrlLifetimeMs;
    // The offer ends at its deadline or at a stop, whatever the server says.
    IgnoreResult(SimpleHTTPServer_RunUntil(offer.server.get(), offer.snapshot.bytes, offer.path,
                                           [&] { return state.stopServers || OSTime_GetTickMs64() >= deadline; }));
    offer.server.reset();
    offer.snapshot = {};
}

// Empty on any failure.
std::string OfferSnapshot(SnapshotState& state, SnapshotReach reach)
{
    const auto thread = std::ranges::find(state.servers, false, &Thread::IsRunning);
    if (thread == state.servers.end())
        return {};

    const auto offer = std::make_shared<OfferedPicture>();
    constexpr uint32_t kEngineDefaultQuality = 0;
    reach.SetChannelJpegQuality(kEngineDefaultQuality);
    const LONG taken = CatchOutOfMemory([&] { return TakeSnapshot(state, reach, ePicFmtJpeg, offer->snapshot); });
    reach.SetChannelJpegQuality(reach.JpegQuality());

    // The number keeps a browser from showing the port's last picture out of its cache.
    offer->path = Format("/video%d.jpg", static_cast<int>(RandomWord() >> 1));
    uint16_t port = 0;
    if (taken != kDone || Failed(SimpleHTTPServer_Initial(offer->server.put(), &port)))
        return {};
    if (!thread->Start([&state, offer] { SnapshotServerThread(state, *offer); }))
        return {};
    return Format("http://127.0.0.1:%d", port) + offer->path;
}

} // namespace

// A mail program that offers Simple MAPI says so in the profile. Without one, the system's MAPI32.DLL would show a
// dialog of its own for every mail; the control's mail then fails quietly instead. Only the system's copy is loaded.
void InitSnapshots(SnapshotState& state)
{
    if (GetProfileIntA("MAIL", "MAPI", 0) != 0)
        state.mapi.reset(LoadLibraryExW(L"MAPI32.DLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

void ShutDownSnapshots(SnapshotState& state)
{
    state.stopServers = true;
    for (Thread& server : state.servers)
        server.Join();
    state.mapi.reset();
}

KORVANE_PROPERTY(VARIANT_BOOL, DecodeSnapshot, snapshots.decodeSnapshot)
KORVANE_GETTER(BSTR, SnapshotUrl, com::ToWide(OfferSnapshot(snapshots, SnapshotReach{*this})))

STDMETHODIMP CKorvaneCtrl::SaveSnapshot(EPictureFormat eFormat, BSTR bstrFileName, LONG* plRet)
{
    return Method(plRet, [&] {
        const std::wstring_view path = com::View(bstrFileName);
        if (path.empty())
            return kNoFileName;
        if (path.size() >= MAX_PATH || (IsUntrusted() && !MayPageWrite(path, eFormat)))
            return kCannotCreateFile;
        return WriteSnapshot(snapshots, SnapshotReach{*this}, eFormat, path,
                             IsUntrusted() ? FileMode::CreateNew : FileMode::Overwrite);
    });
}

STDMETHODIMP CKorvaneCtrl::GetSnapshot(EPictureFormat eFormat, VARIANT* pvData, VARIANT* pvInfo, LONG* plRet)
{
    if (!pvData || !pvInfo)
        return E_POINTER;
    const OutVariant outData{*this, pvData};
    const OutVariant outInfo{*this, pvInfo};
    return Method(plRet, [&] {
        return CatchOutOfMemory(
            [&] {
                Snapshot snapshot;
                if (const LONG failure = TakeSnapshot(snapshots, SnapshotReach{*this}, eFormat, snapshot))
                    return failure;
                const com::Variant size[] = {snapshot.width, snapshot.height};
                com::Variant info = com::Variant::ArrayOf(size);
                *pvData = com::Variant::ArrayOf(snapshot.bytes).Detach();
                *pvInfo = info.Detach();
                return kDone;
            },
            kNoResources);
    });
}

STDMETHODIMP CKorvaneCtrl::SaveSendMail(EPictureFormat nType, BSTR bstrSendTo, LONG* plRet)
{
    return Method(plRet, [&] {
        char folder[MAX_PATH];
        char path[MAX_PATH];
        if (const DWORD length = GetTempPathA(MAX_PATH, folder); length == 0 || length >= MAX_PATH)
            return kNoTemporaryFolder;
        if (!GetTempFileNameA(folder, "mpd", 0, path))
            return kNoTemporaryFile;
        const Owner<const char*, DeleteTemporaryFile> temporary{path};
        return MailSnapshot(snapshots, SnapshotReach{*this}, nType,
                            com::ToAnsi(com::View(bstrSendTo)).substr(0, MAX_PATH - 1), path);
    });
}

STDMETHODIMP CKorvaneCtrl::CropSnapshotInfo(LONG lX, LONG lY, LONG lWidth, LONG lHeight, LONG* plRet)
{
    return Method(plRet, [&] {
        const SIZE picture = display.pictureSize;
        if (std::min({lX, lY, lWidth, lHeight}) < 0 || lX > picture.cx || lY > picture.cy)
            return kBadArgument;
        // Two pixels share one colour sample.
        const auto even = [](LONG value) { return static_cast<int32_t>(value & ~1); };
        const TAvSyncSnapshotRegion region{.x = even(lX),
                                           .y = even(lY),
                                           .width = even(std::min(lWidth, picture.cx - lX)),
                                           .height = even(std::min(lHeight, picture.cy - lY))};
        if (region.width == 0 || region.height == 0)
            return kBadArgument;
        snapshots.crop = region;
        return kDone;
    });
}

} // namespace korvane
