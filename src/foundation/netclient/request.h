// Private to NetClient: what its HTTP and FTP requests share.
//
// WinINet's blocking calls keep no overall deadline and cannot always be interrupted, so nobody waits inside one: they
// run on the request's worker, while the request's steps wait outside and give up at a time-out or a cancel. The steps
// run on the caller's thread when it waits, and on a second thread, which also gives the callbacks, when it does not.
// A call that was given up may still be running, so it may only touch what the request owns; the manager keeps a
// cancelled request until both threads have ended, or until it retires it.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/netclient/netclient.h"
#include "foundation/netclient/wininet_library.h"
#include "foundation/os/os.h"
#include "foundation/os/owner.h"

#include <memory>
#include <utility>

namespace korvane {

inline BOOL CloseInternetHandle(HINTERNET handle)
{
    return WinInet()->InternetCloseHandle(handle);
}
// Another thread may close it, which is how a blocking call on it is interrupted.
using InternetHandle = Owner<HINTERNET, CloseInternetHandle>;

// Takes the result of an opening call; returns 0 or that call's error.
DWORD TakeInternet(InternetHandle& owner, HINTERNET handle);
// Returns 0 or the error of closing it.
DWORD CloseInternet(InternetHandle& owner);

// 0, or the error of the Windows call that just returned `succeeded`.
DWORD ErrorOf(BOOL succeeded);

// A request's own copy of its session's settings.
struct NetRequestSetup {
    HNetClientSession session = nullptr;
    // Held during every callback of the session: they run one at a time, and a stop can wait for the one under way.
    std::shared_ptr<CritSec> callbackGate;
    NetRequestType type = NetRequestType::None;
    uint16_t port = 0;
    uint32_t timeoutMs = 0;
    uint32_t* contentLength = nullptr;
    TNetClientRequest record;
    std::string fixedPassword;
    std::string proxy; // empty for direct access
    std::string proxyBypassList;
    std::string proxyUser;
    std::string proxyPassword;
    bool ignoreCertificate = false;
    bool systemProxy = false; // in place of `proxy`
};

DWORD OpenInternet(InternetHandle& internet, const NetRequestSetup& setup);

class CNetClientRequest {
public:
    explicit CNetClientRequest(NetRequestSetup setup);
    virtual ~CNetClientRequest() = default;

    virtual Result Start(bool wait) = 0;

    // Returns at once. No callback begins afterwards. True when the owner is still owed a final code.
    bool Cancel();
    // These three are for a cancelled request.
    bool AwaitGoodbye(uint32_t timeoutMs);
    bool Ended() const;
    // No callback runs after this. A worker that is stuck in WinINet keeps the request, and this module, until it ends.
    static void Retire(const std::shared_ptr<CNetClientRequest>& request);
    bool OnCallbackThread() const { return driver_.IsCurrent(); }

protected:
    using Steps = std::function<Result()>;
    // The callback code for what the steps returned.
    using CodeOf = Result (*)(Result outcome);

    // Runs one operation. It returns the outcome when it waits, and otherwise reports that as a code.
    Result Run(bool wait, Steps steps, CodeOf codeOf);
    bool Waits(bool wait) const { return wait || !setup_.record.callback; }
    bool Busy() const;
    bool Cancelled() const;
    // Cancelled or timed out. A call that runs on must then stop of itself: a handle that it opened after the others
    // were closed is still open.
    bool GivenUp() const;

    // How a call that is given up is made to stop.
    enum class Interruption {
        ByClosing, // closing the handles makes it fail at once
        // It ends by itself, at WinINet's own time-outs. While an FTP login is under way, closing the root handle frees
        // the half-made session under it in some WinINet implementations (Wine's), and the login then reads from and
        // closes a socket number that may already belong to another connection of this process.
        None,
    };
    // Runs the call on the worker and returns its error, ERROR_INTERNET_TIMEOUT or ERROR_INTERNET_OPERATION_CANCELLED.
    // After a time-out the request is of no more use.
    DWORD Blocking(uint32_t timeoutMs, std::function<DWORD()> call,
                   Interruption interruption = Interruption::ByClosing);
    // False when the request was cancelled meanwhile.
    bool Pause(uint32_t milliseconds);
    // Calls the owner unless the request was cancelled.
    void WithOwner(const std::function<void()>& call);
    void Notify(Result code);
    // `otherwise` unless the error is a time-out or a cancel.
    static Result OutcomeOf(DWORD error, Result otherwise);

    // On the worker.
    DWORD Connect(DWORD service, DWORD flags);
    static void SetTimeouts(HINTERNET handle, DWORD timeoutMs);
    DWORD WriteAll(ByteView bytes);
    // The worker's last act before it closes the handles.
    virtual void Finish() {}

    NetRequestSetup setup_;
    // Its own root handle keeps one request's proxy and login from another's.
    InternetHandle internet_;
    InternetHandle connection_;
    InternetHandle transfer_; // the HTTP request, or the remote file

private:
    void Work();
    void Drive();
    // Closes the handles, unless the call under way must end by itself: then the worker closes them after it.
    void Interrupt();
    void CloseHandles();

    mutable CritSec lock_;
    Condition changed_;
    bool cancelled_ = false;
    bool timedOut_ = false;
    bool busy_ = false;
    bool finalCodeGiven_ = false;
    std::function<DWORD()> call_;                         // set until the worker has finished it
    Interruption interruption_ = Interruption::ByClosing; // of that call
    DWORD callError_ = 0;
    Steps queued_;
    CodeOf queuedCodeOf_ = nullptr;
    Thread worker_;
    Thread driver_;
};

} // namespace korvane
