/*
 * Puts a handle-based interface over one RtspSession at a time. A start function opens the
 * session, RtspClient_Process moves it on step by step, and any result but kOk ends it and resets
 * the client for another start. RtspClient_Control and RtspClient_Stop leave the session alone:
 * they write a wish or a flag into the RtspShared and wake its waker. The session pointer has no
 * lock, so starting, processing, resetting and releasing must not overlap.
 */
#include "streaming/rtsp/rtsp_session.h"

#include <cmath>
#include <utility>

namespace korvane {

// The session is built with `shared` and `listener`, and is declared last so that it is destroyed
// before `shared`. The listener is held by reference and must outlive the client.
struct TRtspClient {
    explicit TRtspClient(RtspClientListener& owner) : listener{owner} {}

    RtspClientListener& listener;
    RtspShared shared;
    std::atomic<bool> preferIpv4 = false;
    std::unique_ptr<RtspSession> session;
};

namespace {

constexpr uint32_t kDefaultTimeoutMs = 20000;
constexpr uint32_t kDefaultFirstDataTimeoutMs = 4000;
constexpr uint32_t kLongestWaitMs = 999;

// A time outside 1 s to 120 s is replaced, not clamped: 500 gives the default, and so does 0.
uint32_t TimeoutOr(uint32_t asked, uint32_t otherwise)
{
    constexpr uint32_t kShortest = 1000;
    constexpr uint32_t kLongest = 120000;
    return asked >= kShortest && asked <= kLongest ? asked : otherwise;
}

template <typename Open>
Result StartSession(HRtspClient client, TRtspClientStartParams params, Open open)
{
    if (!client)
        return kFailed;
    // The earlier session must first end in RtspClient_Process or be reset.
    if (client->session)
        return kRtspErrWrongState;
    RtspShared& shared = client->shared;
    // A stop asked for before this point is forgotten.
    shared.stop = false;
    // Overwrites both timeouts, so a value from RtspClient_SetOption lasts only if it is set after
    // the start.
    shared.requestTimeoutMs = TimeoutOr(params.requestTimeoutMs, kDefaultTimeoutMs);
    shared.receiveTimeoutMs = TimeoutOr(params.receiveTimeoutMs, kDefaultTimeoutMs);
    params.firstDataTimeoutMs = TimeoutOr(params.firstDataTimeoutMs, kDefaultFirstDataTimeoutMs);
    // Anything but exactly one medium, 0 included, means both.
    if (params.media != kMediaVideo && params.media != kMediaAudio)
        params.media = kMediaBoth;

    const Result result = CatchOutOfMemory([&] {
        client->session = std::make_unique<RtspSession>(shared, client->listener, std::move(params));
        return open(*client->session);
    });
    // A failed open must not leave its session behind, or the next start would be refused as a
    // wrong state.
    if (Failed(result))
        // Resetting a client that exists cannot fail.
        IgnoreResult(RtspClient_Reset(client));
    return result;
}

Result WishSeek(PlaybackWish& wish, const TRtspPlayRequest& play)
{
    constexpr double kScaleLimit = 100;
    constexpr double kScaleSteps = 8;
    // Checked before the wish is touched, so a refused seek changes nothing.
    if (play.position >= wish.rangeEnd)
        return kRtspErrWrongState;
    // Without a scale, or with one of 100 or more either way, the former scale stays. Others are
    // cut toward zero to eighths: 1.3 becomes 1.25.
    if (play.scale && std::abs(*play.scale) < kScaleLimit)
        wish.scale = std::trunc(*play.scale * kScaleSteps) / kScaleSteps;
    wish.position = play.position;
    wish.seek = true;
    wish.paused = false;
    return kOk;
}

// Changes the wish under the lock that it shares with the session's side. Without a wish there is
// nothing to control yet, or no longer.
Result WishFor(RtspShared& shared, RtspRequest request, const TRtspPlayRequest* play)
{
    const Lock lock{shared.lock};
    if (!shared.wish)
        return kRtspErrWrongState;
    PlaybackWish& wish = *shared.wish;
    if (request == RtspRequest::Seek)
        return WishSeek(wish, *play);
    // Resume needs a paused playback; Pause and ForceIntra need one that is not paused.
    if (wish.paused != (request == RtspRequest::Resume))
        return kRtspErrWrongState;

    // Both flags are set anew, so a Pause or Resume also withdraws an earlier wish for an intra
    // frame.
    wish.paused = request == RtspRequest::Pause;
    wish.intra = request == RtspRequest::ForceIntra;
    // While a seek is still marked, its position wins over the one that comes with Resume.
    if (request == RtspRequest::Resume && play && !wish.seek)
        wish.position = play->position;
    return kOk;
}

} // namespace

Result RtspClient_Initial(HRtspClient* client, RtspClientListener& listener)
{
    // When memory runs out, the handle is set to null and the call fails.
    if (!client)
        return kFailed;
    *client = new (std::nothrow) TRtspClient{listener};
    return *client ? kOk : kFailed;
}

Result RtspClient_Release(HRtspClient* client)
{
    if (!client || !*client)
        return kFailed;
    // The caller's handle is null before the destructor runs, so a second release fails instead of
    // deleting twice.
    delete std::exchange(*client, nullptr);
    return kOk;
}

// Takes the handle by value, so the caller's own copy is not cleared and must not be used again.
void RtspClient_Close(HRtspClient client)
{
    IgnoreResult(RtspClient_Release(&client));
}

// The timeouts are stored without the limits that a start applies. An unknown option changes
// nothing and still gives kOk.
Result RtspClient_SetOption(HRtspClient client, RtspOption option, uint32_t value)
{
    if (!client)
        return kFailed;
    switch (option) {
    case RtspOption::RequestTimeout: client->shared.requestTimeoutMs = value; break;
    case RtspOption::ReceiveTimeout: client->shared.receiveTimeoutMs = value; break;
    case RtspOption::PreferIpv4: client->preferIpv4 = value != 0; break;
    }
    return kOk;
}

Result RtspClient_Start(HRtspClient client, TRtspClientStartParams params)
{
    return StartSession(client, std::move(params),
                        [&](RtspSession& session) { return session.Open(client->preferIpv4); });
}

Result RtspClient_StartFromSDP(HRtspClient client, std::string_view sdp, uint32_t media, uint32_t receiveTimeoutMs,
                               uint32_t firstDataTimeoutMs)
{
    TRtspClientStartParams params;
    params.transport = RtspTransport::MulticastFromSdp;
    // The request timeout is not set here and keeps the value that TRtspClientStartParams begins
    // with.
    params.media = media;
    params.receiveTimeoutMs = receiveTimeoutMs;
    params.firstDataTimeoutMs = firstDataTimeoutMs;
    const Result result =
        StartSession(client, std::move(params), [&](RtspSession& session) { return session.OpenFromSdp(sdp); });
    // Only a missing medium is also told to the listener; other failures show in the result alone.
    if (result == kRtspErrNoAudio || result == kRtspErrNoVideo)
        client->listener.OnFailure({result});
    return result;
}

Result RtspClient_Process(HRtspClient client, uint32_t waitMs)
{
    if (!client)
        return kFailed;
    if (!client->session)
        return kRtspEnded;
    // Longer waits are cut to 999 ms, so the caller must call again to wait on.
    const Result result = CatchOutOfMemory([&] { return client->session->Step(std::min(waitMs, kLongestWaitMs)); });
    if (result == kOk)
        return kOk;

    // Whatever goes wrong during a stop is of no more interest.
    const bool report = Failed(result) && !client->shared.stop;
    // Taken while the session still exists, as the reset below destroys it.
    const RtspFailure failure = client->session->FailureOf(result);
    if (report)
        IgnoreResult(CatchOutOfMemory([&] { return client->session->Abandon(), kOk; }));
    // Resetting a client that exists cannot fail.
    IgnoreResult(RtspClient_Reset(client));
    // Told last, when the client is already reset, so the listener may start a new session from
    // within the call. A session that ends without failure is not reported.
    if (report)
        client->listener.OnFailure(failure);
    return result;
}

Result RtspClient_Reset(HRtspClient client)
{
    if (!client)
        return kFailed;
    // The session is destroyed before the lock is taken, so its destructor does not run with the
    // lock held.
    client->session.reset();
    const Lock lock{client->shared.lock};
    // With the wish gone, RtspClient_Control answers kRtspErrWrongState until there is a new one.
    client->shared.wish.reset();
    client->shared.state = ERtspClientState::Idle;
    return kOk;
}

Result RtspClient_Stop(HRtspClient client)
{
    if (!client)
        return kFailed;
    // Set before the wake, so that the woken thread finds it. The call does not wait for the
    // session to end.
    client->shared.stop = true;
    client->shared.waker.Wake();
    return kOk;
}

Result RtspClient_Control(HRtspClient client, RtspRequest request, const TRtspPlayRequest* play)
{
    // Only a seek needs the play request; the other requests may pass null.
    if (!client || (request == RtspRequest::Seek && !play))
        return kFailed;
    const Result result = WishFor(client->shared, request, play);
    // The lock is already released here, so the woken thread need not wait for it.
    if (result == kOk)
        client->shared.waker.Wake();
    return result;
}

Result RtspClient_GetState(HRtspClient client, ERtspClientState* state)
{
    if (!client || !state)
        return kFailed;
    *state = client->shared.state;
    return kOk;
}

// Gives the bytes since the previous call. Reading and clearing are one atomic step, so bytes
// counted at the same moment go into this result or the next.
Result RtspClient_GetByteCounts(HRtspClient client, uint32_t* audioBytes, uint32_t* videoBytes)
{
    if (!client || !audioBytes || !videoBytes)
        return kFailed;
    *audioBytes = client->shared.audioBytes.exchange(0);
    *videoBytes = client->shared.videoBytes.exchange(0);
    return kOk;
}

} // namespace korvane
