#include "control/features/background.h"

#include "control/features/engine.h"
#include "foundation/base/text.h"
#include "foundation/file/file.h"

namespace korvane {
namespace {

constexpr size_t kMaxDownloadSize = 16 << 20;

void ShowFile(CKorvaneCtrl& ctrl, const std::string& path)
{
    SetChannelOption(ctrl, channel_option::BackgroundFile{path.c_str()});
}

// The engine reads pictures from files only, and at once.
void DownloadBitmapFile(CKorvaneCtrl& ctrl, const std::string& url, HttpRequestSlot& request)
{
    std::string picture;
    const int size =
        HttpRequestSync(ctrl, url, {.answer = &picture, .maxAnswerSize = kMaxDownloadSize + 1, .slot = &request});
    char path[MAX_PATH];
    if (size <= 0 || picture.size() > kMaxDownloadSize || !GetTempFileNameA(TemporaryFolder().c_str(), "tmb", 0, path))
        return;
    if (WriteWholeFile(path, AsBytes(picture)) == FileStatus::Ok)
        ShowFile(ctrl, path);
    RemoveFile(path);
}

// A scheme is read without regard to case (RFC 3986, section 3.1).
bool IsWebAddress(std::string_view file)
{
    return StartsWithNoCase(file, "http://") || StartsWithNoCase(file, "https://");
}

} // namespace

void ApplyBackgroundBitmap(CKorvaneCtrl& ctrl)
{
    BackgroundState& background = ctrl.background;
    StopBackgroundDownload(ctrl);
    if (!ctrl.engine.channel)
        return;
    const std::string file = background.file.Ansi();
    if (background.handle) {
        SetChannelOption(ctrl, channel_option::BackgroundBitmap{*background.handle});
    } else if (IsWebAddress(file)) {
        background.request = std::make_unique<HttpRequestSlot>();
        background.download.Start([&ctrl, file] { DownloadBitmapFile(ctrl, file, *ctrl.background.request); });
    } else {
        // Touching a share would hand the user's login to whichever server a page names.
        ShowFile(ctrl, ctrl.IsUntrusted() && IsUncPath(file) ? "" : file);
    }
}

void StopBackgroundDownload(CKorvaneCtrl& ctrl)
{
    BackgroundState& background = ctrl.background;
    if (background.request)
        background.request->Abort();
    background.download.Join();
    background.request.reset();
}

KORVANE_GETTER(BSTR, BitmapFile, background.file)

STDMETHODIMP CKorvaneCtrl::put_BitmapFile(BSTR newVal)
{
    return Run([&] {
        background.file = newVal;
        background.handle.reset();
        ApplyBackgroundBitmap(*this);
    });
}

STDMETHODIMP CKorvaneCtrl::SetBitmapHandle(LONG lBitmapHandle, LONG* plRet)
{
    return Method(plRet, [&] {
        if (IsUntrusted())
            return kBadArgument;
        background.handle = static_cast<HBITMAP>(LongToHandle(lBitmapHandle));
        ApplyBackgroundBitmap(*this);
        return kDone;
    });
}

} // namespace korvane
