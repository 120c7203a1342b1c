// The control's own HTTP requests to its server: commands, editors' pages, polled pictures and the background.
// A request is ANSI text: a path with its query, which the server's address and login complete, or a full URL.
// Any thread may make one; at most ten run at a time.
#pragma once

#include "control/korvane_ctrl.h"
#include "foundation/netclient/netclient.h"

namespace korvane {

inline constexpr int kHttpNoClient = -1;
inline constexpr int kHttpNoSession = -2;
inline constexpr int kHttpNoHost = -3;
inline constexpr int kHttpRefused = -4; // too long, or not fit for the wire
inline constexpr int kHttpFailed = -5;  // no answer, a status other than 200, a cut body or an abort
// An untrusted caller may not have a page fetched that holds the server's passwords: the configuration file. Only
// RefreshServerConfig reads it, and keeps the passwords in it from the page.
inline constexpr int kHttpNotForPage = -6;

inline constexpr size_t kMaxRequestLength = 1023;

struct HttpRequestState {
    CritSec lock;
    HNetClient client = nullptr; // from the first request until the control goes
};

// Lets another thread end a synchronous request. An abort also refuses every later request with this slot.
class HttpRequestSlot {
public:
    void Abort();
    // Allows requests again.
    void Reset();
    // Names the session that an abort ends, or none. False after an abort.
    bool Hold(HNetClientSession session);

private:
    CritSec lock_;
    bool aborted_ = false;
    HNetClientSession session_ = nullptr;
};

struct HttpRequestOptions {
    bool post = false;             // the query becomes the body
    std::string* answer = nullptr; // null when the answer is not wanted
    size_t maxAnswerSize = 0;      // a longer one is cut
    HttpRequestSlot* slot = nullptr;
};

// How long a request may wait for its server: ConnectionTimeout, or a default when that is not positive.
uint32_t RequestTimeoutMs(const CKorvaneCtrl& ctrl);

// Returns the answer's size, or one of the negative codes above.
int HttpRequestSync(CKorvaneCtrl& ctrl, std::string_view request, const HttpRequestOptions& options = {});

// Whether the end of a request fires OnDOChange.
enum class HttpCompletion { Silent, DigitalOutChange };

// Starts a GET. Returns 0, or -1 when it was not started; nothing is fired then.
int HttpRequestAsync(CKorvaneCtrl& ctrl, std::string_view request, HttpCompletion completion = HttpCompletion::Silent);
// Starts a GET and waits, for at most the request time-out, until it has gone out to the server. Returns 0 when it did,
// and -1 when it could not be sent: nothing listens there, say. The answer is not awaited.
int HttpRequestDispatch(CKorvaneCtrl& ctrl, std::string_view request);

// Aborts every request. None of them touches the control afterwards.
void ShutDownHttpRequests(CKorvaneCtrl& ctrl);

// A name that the user typed, as it goes into a query.
std::string StrUtil_UrlEncode(std::wstring_view text);

} // namespace korvane
