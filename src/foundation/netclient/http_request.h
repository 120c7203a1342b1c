// Private to NetClient: one HTTP or HTTPS request and the reading of its answer. The channels of asynchttp.cpp
// derive from it.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/digest/auth.h"
#include "foundation/net/redirect.h"
#include "foundation/netclient/request.h"

#include <array>
#include <optional>

namespace korvane {

class CNetClientHttp : public CNetClientRequest {
public:
    using CNetClientRequest::CNetClientRequest;

    Result Start(bool wait) override;
    NetReadState Read(ByteSpan buffer, uint32_t& count);
    // After a start that waited: the login may have come from the user.
    const TNetClientRequest& Record() const { return setup_.record; }

protected:
    // Sends the request, and again for each challenge that it can answer and each redirect that it may follow.
    Result Open();
    Result SendUntilAnswered();
    virtual Result AfterFailedConnect(uint64_t startedAt);

    // On the worker. The request's WinINet context is this object.
    virtual DWORD OpenRequest();
    virtual DWORD Send();
    DWORD ReadBlock();
    DWORD AddHeaders(const std::string& lines);
    void AcceptAnyCertificate();

    // What the worker found; only looked at after a call that was not given up.
    DWORD status_ = 0;
    std::string header_;
    std::optional<uint64_t> contentLength_;
    uint64_t bodyBytes_ = 0;
    std::array<uint8_t, 8192> block_;
    DWORD blockSize_ = 0;

private:
    // On the worker, from inside the send.
    static void CALLBACK OnRequestStatus(HINTERNET handle, DWORD_PTR context, DWORD status, void* information,
                                         DWORD length);
    Result Accept();
    Result NetClient_PingHost(uint32_t limitMs);
    // These four give kOk when the request should be sent again.
    Result AnswerServerChallenge();
    Result AnswerProxyChallenge();
    Result AskUser();
    struct Answering;
    std::string DigestAnswer(Answering& answering, const std::string& user, const std::string& password,
                             const std::string& uri) const;
    Result FollowRedirect();
    Result FillBlock();
    uint32_t TimeLeft() const;

    // On the worker: a new connection for the target that a redirect gave.
    DWORD Reopen();

    std::string QueryText(DWORD what) const;
    bool Secure() const;
    bool Posts() const;
    const char* Method() const;
    std::string Path() const;
    HttpLocation Here() const;
    std::string ProxiedTarget() const;
    std::string SentTarget() const;

    bool waits_ = true;
    std::atomic<bool> sentReported_{false};
    uint64_t deadline_ = 0;
    // Each request counts the answers to the server's challenges and to the proxy's apart.
    struct Answering {
        LoginAttempts attempts;
        bool answered = false;
        std::optional<DigestChallenge> digest; // the last one answered
        std::string peer;                      // whose nonce counts it takes
        DigestNonceTicket ticket;              // of that answer; without a count where the peer asks for none
    };
    Answering server_, proxy_;
    static std::string_view NonceOf(const Answering& answering);
    // Waits, while the time lasts, for the answers that overtook ours where the peer refused ours on the same nonce.
    NonceOvertaken Overtaken(const Answering& answering, bool answered, const AuthChallenges& offered) const;
    // The peer's answer to the request has come.
    static void NoteAnswered(Answering& answering, bool passed);
    std::string ProxyDigestLine();
    bool proxyLoginSent_ = false;
    bool followsRedirects_ = false; // in WinINet's place
    uint32_t redirects_ = 0;
    std::string location_; // of a redirect

    CritSec readLock_;
    ByteView unread_;
    NetReadState afterUnread_ = NetReadState::Data; // Complete or Failed once nothing more will come
};

} // namespace korvane
