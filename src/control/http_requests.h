// The control's own HTTP requests to its server: commands, editors' pages, polled pictures and the background.
#pragma once

#include "control/korvane_ctrl.h"

namespace korvane {

struct HttpRequestState {};

// Lets another thread end a synchronous request. An abort also refuses every later request with this slot.
class HttpRequestSlot {
public:
    void Abort();

private:
    std::atomic<bool> aborted_{false};
};

struct HttpRequestOptions {
    bool post = false;             // the query becomes the body
    std::string* answer = nullptr; // null when the answer is not wanted
    size_t maxAnswerSize = 0;
    HttpRequestSlot* slot = nullptr;
};

// `request` is a path with its query, or a full URL. Returns the answer's size, or a negative code. Any thread.
int HttpRequestSync(CKorvaneCtrl& ctrl, std::string_view request, const HttpRequestOptions& options);

// Later requests use the present proxy and certificate settings. Window thread.
void RenewHttpClient(CKorvaneCtrl& ctrl);
// Aborts every request and waits for its end.
void ShutDownHttpRequests(CKorvaneCtrl& ctrl);

MessageHandler OnHttpRequestMessage;

} // namespace korvane
