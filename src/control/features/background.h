// The picture that the engine shows while there is no video: a bitmap handle, a file, or a download.
#pragma once

#include "control/http_requests.h"
#include "foundation/os/thread.h"

namespace korvane {

struct BackgroundState {
    SharedText file;
    std::optional<HBITMAP> handle; // the host's; wins over the file until that is set again

    std::unique_ptr<HttpRequestSlot> request;
    Thread download;
};

// Window thread.
void ApplyBackgroundBitmap(CKorvaneCtrl& ctrl);
void StopBackgroundDownload(CKorvaneCtrl& ctrl);

} // namespace korvane
