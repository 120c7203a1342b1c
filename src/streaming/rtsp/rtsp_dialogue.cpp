// A session's requests, and what it makes of the answers.
#include "foundation/base/text.h"
#include "foundation/digest/auth.h"
#include "foundation/digest/base64.h"
#include "foundation/os/clock.h"
#include "foundation/packet/codec_table.h"
#include "streaming/rtsp/rtsp_session.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvane {
namespace {

// The longest wait for one answer. A host that gives up on connections sooner gives up on an answer as soon: a damaged
// answer, one that promises more than comes, looks like a slow server until then.
constexpr uint32_t kAnswerBudgetMs = 8000;
constexpr uint32_t kDefaultSessionTimeoutSeconds = 60; // RFC 2326 12.37
// Keep-alives go twice in each of the session's time-outs, which leaves the server the other half to take one.
constexpr uint32_t kKeepAlivesPerTimeout = 2;
constexpr uint32_t kMostDescribes = 3; // of a session, for a description that it doubts
constexpr size_t kMaxControlUrl = 2048;
constexpr uint32_t kAmrClockRate = 8000;
// What the frame parsers make frames of: those that RTP carries, and any codec in frames with the servers' headers.
constexpr CodecSet kFramedCodecs = CodecsWhere([](const CodecRow& codec) { return codec.rtpFramed; });

constexpr uint32_t kStatusOk = 200;
constexpr uint32_t kStatusUnauthorized = 401;
constexpr uint32_t kStatusNotFound = 404;
constexpr uint32_t kStatusNotEnoughBandwidth = 453;
constexpr uint32_t kStatusSessionNotFound = 454;
constexpr uint32_t kStatusUnsupportedTransport = 461;
constexpr uint32_t kStatusTooManyViewers = 560;

constexpr char kUserAgent[] = "User-Agent: Corvexa\r\n";
constexpr char kLanguage[] = "Accept-Language: en-GB\r\n";

// A description from its first media section on. Many cameras give each description an origin (o=) of its own, with
// the time as session id or version, and some a range (a=range) that runs on with the clock.
std::string_view MediaSections(std::string_view description)
{
    const size_t at = description.starts_with("m=") ? 0 : description.find("\nm=");
    return at == description.npos ? std::string_view{} : description.substr(at + (at != 0));
}

// Whether the session waits for the answer for as long as it waits for any, or the request leaves the media flowing
// and the receive time-out watches over it.
enum class AnswerBudget { Kept, None };

struct MethodTraits {
    const char* name;
    Result sendError;
    Result refusal;
    AnswerBudget budget;
    std::optional<ERtspClientState> state{}; // while the answer is awaited; the others leave the state as it is
};

// In the order of RtspSession::Method.
constexpr MethodTraits kMethods[] = {
    {"DESCRIBE", kRtspErrSendDescribe, kRtspErrDescribe, AnswerBudget::Kept, ERtspClientState::RecvDescribe},
    {"SETUP", kRtspErrSendSetup, kRtspErrSetup, AnswerBudget::Kept, ERtspClientState::RecvSetupVideo},
    {"SETUP", kRtspErrSendSetup, kRtspErrSetup, AnswerBudget::Kept, ERtspClientState::RecvSetupAudio},
    {"PLAY", kRtspErrSendPlay, kRtspErrSetup, AnswerBudget::Kept, ERtspClientState::RecvPlay},
    {"PLAY", kRtspErrSendPlay, kRtspErrPlay, AnswerBudget::Kept, ERtspClientState::Streaming},
    // A server that pauses the media may never say so, and leave the session waiting for a resume that cannot go.
    {"PAUSE", kRtspErrSendPause, kRtspErrPause, AnswerBudget::Kept},
    {"OPTIONS", kRtspErrSendDescribe, kRtspErrOptions, AnswerBudget::None},
    {"OPTIONS", kRtspErrMediaStopped, kOk, AnswerBudget::None},
    {"GET_PARAMETER", kRtspErrMediaStopped, kOk, AnswerBudget::None},
    {"TEARDOWN", kRtspErrSendPause, kOk, AnswerBudget::None},
};

const MethodTraits& TraitsOf(auto method)
{
    return kMethods[static_cast<size_t>(method)];
}

uint32_t WholeSeconds(double seconds)
{
    return static_cast<uint32_t>(std::min<double>(seconds, INT32_MAX));
}

// Five decimals, whatever the host's locale.
std::string ScaleText(double scale)
{
    constexpr long kUnit = 100000;
    const long units = std::lround(std::abs(scale) * kUnit);
    return Format("%s%ld.%05ld", scale < 0 ? "-" : "", units / kUnit, units % kUnit);
}

RtspDescription DescriptionOf(const TSDPDecoder& sdp)
{
    RtspDescription description;
    // What the description does not give keeps its default.
    IgnoreResult(SDPDecoder_GetVideoClockRate(&sdp, &description.videoClockRate));
    IgnoreResult(SDPDecoder_GetAudioClockRate(&sdp, &description.audioClockRate));
    IgnoreResult(SDPDecoder_GetVideoConfig(&sdp, &description.videoConfig));
    if (SdpAacConfig aac; SDPDecoder_GetAACConfig(&sdp, &aac) == kOk) {
        description.aac = aac;
        description.audioCodec = CodecId::Aac;
    } else if (SdpAmrConfig amr; SDPDecoder_GetAMRConfig(&sdp, &amr) == kOk) {
        amr.clockRate = description.audioClockRate != 0 ? description.audioClockRate : kAmrClockRate;
        description.amr = amr;
        description.audioCodec = CodecId::Samr;
    } else if (const CodecRow* codec = FindCodec(sdp.audio.codec.value_or(CodecId::None)); codec && codec->rtpPlain) {
        // A static payload type needs no rtpmap line to tell its rate (RFC 3551 section 6).
        if (description.audioClockRate == 0)
            description.audioClockRate = codec->rtpClock;
        description.audioCodec = codec->id;
    }
    return description;
}

} // namespace

RtspSession::RtspSession(RtspShared& shared, RtspClientListener& listener, TRtspClientStartParams params)
    : shared_{shared},
      listener_{listener},
      params_{std::move(params)},
      login_{std::string{ServerOfUrl(params_.url)}, params_.user, params_.password, params_.authMode},
      connection_{std::move(params_.tunnelReceive)}
{}

void RtspSession::Enter(State state)
{
    shared_.state = state;
    enteredAt_ = mediaAt_ = pictureAt_ = Now();
}

Result RtspSession::Open(bool preferIpv4)
{
    const auto url = ParseRtspUrl(params_.url);
    if (!url || HasControlCharacter(params_.user))
        return kRtspErrBadUrl;
    Enter(State::Connect);
    // Behind an HTTP proxy the server's name may mean nothing here, and the tunnel has no use for its address.
    if (Uses(RtspTransport::Tunnel))
        return connection_ && params_.tunnelSend ? kOk : kFailed;

    // Names are looked up while the session steps, where a stop need not wait for the name server.
    preferIpv4_ = preferIpv4;
    if (!params_.proxyHost.empty() && params_.proxyPort != 0)
        proxyLookup_ = HostLookup{params_.proxyHost, params_.proxyPort};
    serverLookup_ = HostLookup{url->host, url->port};
    return proxyLookup_.Done() && serverLookup_.Done() ? ChooseServer() : kOk;
}

Result RtspSession::ChooseServer()
{
    proxy_ = proxyLookup_.Answer().ipv4.value_or(SocketAddress{});
    const ResolvedHost& host = serverLookup_.Answer();
    if (!host.Found())
        return kRtspErrBadUrl;
    if (proxy_.Valid() && !host.ipv4)
        return kRtspErrProxyNeedsIpv4;
    server_ = *host.Choose(host.ipv4 && (preferIpv4_ || proxy_.Valid()));
    return kOk;
}

Result RtspSession::OpenFromSdp(std::string_view text)
{
    if (SDPDecoder_ParseText(text, &sdp_, params_.playableCodecs & kFramedCodecs) != kOk)
        return kRtspErrNoMulticast;
    const RtspDescription offered = DescriptionOf(sdp_);
    const bool hasVideo = offered.videoClockRate != 0;
    const bool hasAudio = offered.audioClockRate != 0;
    if ((!hasVideo && !hasAudio) || (sdp_.video.UdpPort() == 0 && sdp_.audio.UdpPort() == 0))
        return kRtspErrNoMulticast;
    if (const Result result = SelectMedia(hasVideo, hasAudio); Failed(result))
        return result;
    if (IsSelected(Audio()) && !offered.aac && !offered.amr)
        return kRtspErrNoMulticast;
    for (Medium& medium : media_) {
        if (const Result result = IsSelected(medium) ? JoinGroup(medium, {}) : kOk; Failed(result))
            return result;
    }
    ReportDescription();
    Enter(State::StartedFromSDP);
    return kOk;
}

Result RtspSession::Step(uint32_t waitMs)
{
    if (shared_.stop)
        return Finish();
    if (shared_.state == State::Connect)
        return Connect(std::min(waitMs, kBlindWaitMs));
    if (shared_.state == State::StartedFromSDP) {
        listener_.OnPlaying({}, true);
        Enter(State::Streaming);
        return kOk;
    }

    // However long the owner lets a step wait, a keep-alive goes when it is owed.
    Result result = Receive(std::min(waitMs, KeepAliveInMs().value_or(waitMs)));
    const auto then = [&](auto duty) { result = result == kOk ? (this->*duty)() : result; };
    then(&RtspSession::CheckAnswerBudget);
    then(&RtspSession::CheckSilence);
    then(&RtspSession::FollowWish);
    then(&RtspSession::KeepAlive);
    then(&RtspSession::SendReports);
    return result;
}

Result RtspSession::Finish()
{
    if (SessionId().empty())
        return kRtspEnded;
    // The TEARDOWN must not go on a connection that the server has closed meanwhile.
    if (connection_ && MayReopen() && SockLib_WaitRecv(connection_.get(), 0) == kOk)
        IgnoreResult(ReadConnection());
    // Who resumes and stops at once does not want to leave the server paused.
    if (shared_.state == State::Paused && Failed(FollowWish()))
        return kRtspEnded;
    // A teardown is a courtesy: the session ends whatever the server answers.
    IgnoreResult(Request({Method::Teardown}));
    return kRtspEnded;
}

// A camera keeps a session that a client gave up on until its time-out, and sends the media meanwhile; one with a limit
// of sessions then refuses the next attempt's (453), on whatever transport it rolls to. So a failed session is torn
// down as a stop does, but on the connection as it stands: one that the server has closed is not opened again, so that
// a server that has gone does not hold the next attempt up; and a refused login is not given once more.
void RtspSession::Abandon()
{
    if (SessionId().empty() || !connection_ || credentialsRefused_)
        return;
    abandoned_ = true;
    IgnoreResult(Request({Method::Teardown}));
}

std::string RtspSession::TargetOf(Method method) const
{
    switch (method) {
    case Method::Describe: return params_.url;
    case Method::SetupVideo:
    case Method::SetupAudio: return ResolveControlUrl(contentBase_, media_[method == Method::SetupAudio].controlUrl);
    default: return SessionUrl();
    }
}

std::string RtspSession::SetupFields(const Medium& medium) const
{
    const std::string fields = SessionId().empty() ? "" : "Session: " + SessionId() + "\r\n";
    if (IsInterleaved())
        return fields + "Transport: RTP/AVP/TCP;unicast\r\n" + kLanguage;
    if (Uses(RtspTransport::Multicast))
        return fields + kUserAgent + "Transport: RTP/AVP;multicast\r\n";
    return fields + kUserAgent +
           Format("Transport: RTP/AVP/UDP;unicast;client_port=%d-%d\r\n", medium.rtp.LocalAddress().Port(),
                  medium.rtcp.LocalAddress().Port());
}

std::string RtspSession::FieldsOf(Method method) const
{
    const std::string sequence = Format("CSeq: %u\r\n", sequence_);
    std::string fields = "Session: " + SessionId() + "\r\n" + sequence;
    switch (method) {
    case Method::Describe:
        return sequence + "Accept: application/sdp\r\n" + kUserAgent + "Bandwidth: 512000\r\n" + kLanguage;
    case Method::SetupVideo:
    case Method::SetupAudio: return sequence + SetupFields(media_[method == Method::SetupAudio]);
    case Method::ForceIntra: return sequence + "Supported: force-i-frame\r\n";
    case Method::FirstPlay:
    case Method::Play:
        if (play_.position != 0 || play_.rangeEnd != 0)
            fields += Format("Range: npt=%u.0-%u.0\r\n", play_.position, play_.rangeEnd);
        return fields + "Scale: " + ScaleText(play_.scale) + "\r\n";
    default: return fields;
    }
}

// Takes the place of whatever was awaited.
Result RtspSession::Request(Awaited request)
{
    const MethodTraits& traits = TraitsOf(request.method);
    if (request.method != Method::Describe)
        ++sequence_;
    const std::string target = TargetOf(request.method);
    // The Digest uri is the request target as the request line carries it (RFC 2617 §3.2.2), query and all.
    const std::string login = IsToCamera(target) ? login_.AuthorizationLine(traits.name, target) : "";
    std::string text =
        Format("%s %s RTSP/1.0\r\n", traits.name, target.c_str()) + FieldsOf(request.method) + login + "\r\n";
    if (Uses(RtspTransport::Tunnel))
        text = Base64_Encode(AsBytes(text));
    if (text.size() >= kRtspMaxRequest || !SendRequest(AsBytes(text)))
        return traits.sendError;
    // What goes again on a connection opened anew; a keep-alive has a schedule of its own.
    if (!IsKeepAlive(request.method))
        sentRequest_ = std::move(text);

    request.sequence = sequence_;
    request.sentAt = Now();
    request.answered = !login.empty();
    request.behindAnother = IsKeepAlive(request.method) && awaited_.has_value();
    const bool isSetup = request.method == Method::SetupVideo || request.method == Method::SetupAudio;
    if (isSetup || IsKeepAlive(request.method))
        keptAliveAt_ = request.sentAt;
    // A keep-alive goes beside whatever is awaited, and takes the place only of the keep-alive before it.
    std::optional<Awaited>& slot = IsKeepAlive(request.method) ? keepAlive_ : awaited_;
    if (slot)
        RememberUnanswered(*slot);
    slot = request;
    if (traits.state)
        Enter(*traits.state);
    return kOk;
}

// Nothing when the request is not worth repeating.
std::optional<Result> RtspSession::AnswerChallenge(const Awaited& request, const RtspAnswer& answer)
{
    switch (login_.TakeChallenge(answer.header, request.answered)) {
    case RtspLogin::Verdict::Answer: return Request({request.method});
    case RtspLogin::Verdict::Refused:
        // A camera that refuses only its keep-alives still takes the login: it streams on.
        credentialsRefused_ = request.method != Method::KeepAlive && request.method != Method::KeepAliveByParameter;
        return std::nullopt;
    case RtspLogin::Verdict::NoChallenge: return std::nullopt;
    }
    return std::nullopt;
}

void RtspSession::RememberUnanswered(const Awaited& request)
{
    if (unansweredCount_ == kMostUnanswered) {
        std::shift_left(unanswered_.begin(), unanswered_.end(), 1);
        --unansweredCount_;
    }
    unanswered_[unansweredCount_++] = request;
}

std::optional<uint32_t> RtspSession::OldestUnanswered() const
{
    std::optional<uint32_t> oldest;
    const auto take = [&](const Awaited& request) {
        oldest = std::min(oldest.value_or(request.sequence), request.sequence);
    };
    std::for_each_n(unanswered_.begin(), unansweredCount_, take);
    for (const std::optional<Awaited>* slot : {&awaited_, &keepAlive_}) {
        if (*slot)
            take(**slot);
    }
    return oldest;
}

// Answers come in the order of their requests, so one without a CSeq (some servers leave it out of a refusal) is the
// oldest one's.
// Simulated camera: --rtsp-style cseq-less-refusal.
std::optional<RtspSession::Awaited> RtspSession::TakeAnswered(const RtspAnswer& answer)
{
    const std::optional<uint32_t> sequence = answer.sequence ? answer.sequence : OldestUnanswered();
    if (!sequence)
        return std::nullopt;
    const auto begin = unanswered_.begin();
    const auto end = begin + static_cast<ptrdiff_t>(unansweredCount_);
    if (const auto replaced = std::ranges::find(begin, end, *sequence, &Awaited::sequence); replaced != end) {
        std::shift_left(replaced, end, 1);
        --unansweredCount_;
        return std::nullopt;
    }
    for (std::optional<Awaited>* slot : {&awaited_, &keepAlive_}) {
        if (*slot && (*slot)->sequence == *sequence)
            return std::exchange(*slot, std::nullopt);
    }
    return std::nullopt;
}

Result RtspSession::OnAnswer(const RtspAnswer& answer)
{
    if (const auto methods = FindHeaderField(answer.header, "Public"))
        getParameterUnlisted_ = !ListsMethod(*methods, "GET_PARAMETER");
    const auto answered = TakeAnswered(answer);
    if (!answered)
        return kOk;
    const Awaited request = *answered;
    const Method method = request.method;
    // A login that was not sent cannot have been refused, and is not sent to another host.
    if (answer.status == kStatusUnauthorized && IsToCamera(TargetOf(method))) {
        if (const auto result = AnswerChallenge(request, answer))
            return *result;
    } else if (request.answered) {
        login_.Passed();
    }

    if (IsKeepAlive(method))
        return OnKeptAlive(method, answer.status);
    const bool isDescribe = method == Method::Describe;
    const bool isSetup = method == Method::SetupVideo || method == Method::SetupAudio;
    if ((answer.status == kStatusNotEnoughBandwidth && (isDescribe || isSetup)) ||
        (answer.status == kStatusTooManyViewers && isDescribe))
        return kRtspErrServerFull;
    if (answer.status == kStatusNotFound && isDescribe)
        return kRtspErrNotFound;
    // The owner may try another transport.
    transportRefused_ = isSetup && answer.status == kStatusUnsupportedTransport;
    if (answer.status != kStatusOk)
        return TraitsOf(method).refusal;

    switch (method) {
    case Method::Describe: return OnDescribed(answer);
    case Method::SetupVideo: return OnSetUp(Video(), answer);
    case Method::SetupAudio: return OnSetUp(Audio(), answer);
    case Method::FirstPlay:
    case Method::Play: return OnPlaying(answer, method == Method::FirstPlay);
    case Method::Pause: Enter(State::Paused); return kOk;
    default: return kOk;
    }
}

Result RtspSession::SelectMedia(bool hasVideo, bool hasAudio)
{
    params_.media &= (hasVideo ? kMediaVideo : 0) | (hasAudio ? kMediaAudio : 0);
    if (params_.media != 0)
        return kOk;
    return hasVideo ? kRtspErrNoAudio : kRtspErrNoVideo;
}

void RtspSession::ReportDescription()
{
    RtspDescription description = DescriptionOf(sdp_);
    description.media = params_.media;
    Video().stats.SetClockRate(description.videoClockRate);
    Audio().stats.SetClockRate(description.audioClockRate);
    if (const SdpRange range = sdp_.range;
        range.start >= 0 && range.end > range.start && !Uses(RtspTransport::MulticastFromSdp)) {
        description.range = range;
        play_.position = WholeSeconds(range.start);
        play_.rangeEnd = WholeSeconds(range.end);
    }
    listener_.OnDescribed(description);
}

// A medium without a control URL cannot be set up, and is passed over like one that we do not know. A description
// without a picture that can be set up gives a session of sound alone, even where pictures were asked for.
Result RtspSession::OnDescribed(const RtspAnswer& answer)
{
    std::string& video = Video().controlUrl;
    std::string& audio = Audio().controlUrl;
    if (SDPDecoder_ParseText(answer.body, &sdp_, params_.playableCodecs & kFramedCodecs) != kOk ||
        SDPDecoder_GetControlURLs(&sdp_, &video, &audio, kMaxControlUrl, kMaxControlUrl) != kOk ||
        (video.empty() && audio.empty()) || HasControlCharacter(video + audio + sdp_.sessionControl))
        return kRtspErrBadSdp;
    if (const auto doubt = DoubtDescription(answer, !video.empty(), !audio.empty()))
        return *doubt;
    contentBase_ = ContentBaseOf(answer.header, params_.url);
    // Simulated camera: --rtsp-style aggregate-control.
    aggregateUrl_ = ResolveControlUrl(contentBase_, sdp_.sessionControl);
    if (const Result result = SelectMedia(!video.empty(), !audio.empty()); Failed(result))
        return result;
    ReportDescription();
    if (Uses(RtspTransport::Udp))
        BindUdpPorts();
    return Request({IsSelected(Video()) ? Method::SetupVideo : Method::SetupAudio});
}

// Damage on the way can cost a description its picture and still leave it readable, and a camera that has a picture
// would then play sound alone for good. Such a description is taken only once the camera has given its media twice in
// a row: damage does not repeat itself, a camera's own form does. Where the picture alone was asked for, the session
// fails without it anyway.
std::optional<Result> RtspSession::DoubtDescription(const RtspAnswer& answer, bool hasVideo, bool hasAudio)
{
    const bool soundAloneWouldPlay = !hasVideo && hasAudio && IsSelected(Video()) && IsSelected(Audio());
    const std::string_view media = MediaSections(answer.body);
    if (!soundAloneWouldPlay || media == doubtedMedia_)
        return std::nullopt;
    if (++describes_ >= kMostDescribes)
        return kRtspErrBadSdp;
    doubtedMedia_ = media;
    ++sequence_; // a request of its own, where a login's second try is the same request
    return Request({Method::Describe});
}

Result RtspSession::OnSetUp(Medium& medium, const RtspAnswer& answer)
{
    const auto session = ReadSessionField(answer.header);
    if (!session)
        return kRtspErrSetup;
    medium.sessionId = session->id;
    if (session->timeoutSeconds)
        sessionTimeoutSeconds_ = session->timeoutSeconds;
    if (const Result result = TakeTransport(medium, ReadTransportField(answer.header)); Failed(result))
        return result;
    if (medium.kind == MediaKind::Video && IsSelected(Audio()))
        return Request({Method::SetupAudio});
    // The way is open before the media come; PLAY does not wait for an answer that standard servers never send, while
    // the session's time-out may be running out.
    if (Uses(RtspTransport::Udp) && !proxy_.Valid())
        Punch();
    return Request({Method::FirstPlay});
}

Result RtspSession::OnPlaying(const RtspAnswer& answer, bool first)
{
    RtspPlayStart start{ReadRangeStartMs(answer.header).value_or(int64_t{play_.position} * 1000)};
    for (Medium& medium : media_) {
        if (!IsSelected(medium))
            continue;
        const RtpInfoEntry entry = ReadRtpInfoField(answer.header, medium.controlUrl);
        (medium.kind == MediaKind::Video ? start.videoTimestamp : start.audioTimestamp) = entry.timestamp;
        if (entry.ssrc)
            medium.stats.SetSource(*entry.ssrc);
    }
    if (first) {
        const Lock lock{shared_.lock};
        shared_.wish = play_;
    }
    Enter(State::Streaming);
    listener_.OnPlaying(start, first);
    mediaAt_ = pictureAt_ = Now(); // the time that the listener has taken is not the server's silence
    ReleaseHeldFrames();
    return kOk;
}

Result RtspSession::FollowWish()
{
    if (HoldsMedia() || Awaits(Method::Pause))
        return kOk;
    std::optional<Method> method;
    {
        const Lock lock{shared_.lock};
        if (!shared_.wish)
            return kOk;
        PlaybackWish& wish = *shared_.wish;
        if (shared_.state == State::Paused) {
            if (wish.paused)
                return kOk;
            wish.seek = false;
            play_ = wish;
            method = Method::Play;
        } else if (wish.paused || wish.seek) {
            method = Method::Pause;
        } else if (std::exchange(wish.intra, false)) {
            method = Method::ForceIntra;
        }
    }
    if (method == Method::Play)
        DiscardQueuedRtp();
    return method ? Request({*method}) : kOk;
}

// A server that no longer knows the session has ended it: no media come back until a new one begins, and waiting for
// the silence to tell would only lose that time.
Result RtspSession::OnKeptAlive(Method method, uint32_t status)
{
    if (status == kStatusSessionNotFound)
        return kRtspErrMediaStopped;
    // A server may list a method that it does not take after all, and go on listing it. Its refusal is no sign of
    // life, so OPTIONS goes in its place at once, and from then on. A refused login is no refused method.
    if (status != kStatusOk && method == Method::KeepAliveByParameter) {
        getParameterRefused_ = true;
        keepAliveDue_ = status != kStatusUnauthorized;
    }
    return kOk;
}

std::optional<uint32_t> RtspSession::KeepAliveInMs() const
{
    switch (shared_.state.load()) {
    case State::RecvPlay:
    case State::Streaming:
    case State::Paused: break;
    default: return std::nullopt;
    }
    if (Uses(RtspTransport::MulticastFromSdp))
        return std::nullopt;
    const uint64_t intervalMs =
        uint64_t{sessionTimeoutSeconds_.value_or(kDefaultSessionTimeoutSeconds)} * 1000 / kKeepAlivesPerTimeout;
    const uint32_t sinceMs = Now() - keptAliveAt_;
    if (keepAliveDue_ || sinceMs >= intervalMs)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(intervalMs - sinceMs, UINT32_MAX));
}

// Many servers take only a request that names the session as a sign of life, whatever RTCP tells them, and some take
// only GET_PARAMETER (RFC 2326 §10.8), not OPTIONS. So GET_PARAMETER goes in time after the SETUP, and then after each
// keep-alive, whatever else the session asks meanwhile, until the server shows that it does not take it: then
// OPTIONS. Nothing waits for the answer.
Result RtspSession::KeepAlive()
{
    if (KeepAliveInMs() != 0u)
        return kOk;
    // A server that leaves GET_PARAMETER unanswered until the next one is owed does not take it.
    if (keepAlive_ && keepAlive_->method == Method::KeepAliveByParameter)
        getParameterRefused_ = true;
    keepAliveDue_ = false;
    const bool byParameter = !getParameterRefused_ && !getParameterUnlisted_;
    return Request({byParameter ? Method::KeepAliveByParameter : Method::KeepAlive});
}

// The requests that leave the media flowing have no budget: the receive time-out watches over them.
Result RtspSession::CheckAnswerBudget() const
{
    const uint32_t hostLimitMs = shared_.requestTimeoutMs;
    const uint32_t budgetMs = hostLimitMs != 0 ? std::min(kAnswerBudgetMs, hostLimitMs) : kAnswerBudgetMs;
    if (!awaited_ || TraitsOf(awaited_->method).budget == AnswerBudget::None || Now() - awaited_->sentAt <= budgetMs)
        return kOk;
    return Awaits(Method::Describe) && !reader_.HasBytes() ? kRtspErrNoAnswer : TraitsOf(awaited_->method).refusal;
}

// The connection is gone. The next request opens another, and the awaited one goes again on it, once: a server that
// closes before it answers has taken nothing of it.
Result RtspSession::OnConnectionLost()
{
    if (!MayReopen())
        return ConnectionError(false);
    connection_.reset();
    reader_.Clear();
    // A keep-alive that went behind another request is lost to a server that closes after each answer, and goes
    // again at once. Of one that went alone, a server that closes on GET_PARAMETER does not take it: OPTIONS goes in
    // its place at once, on the new connection. A lost OPTIONS waits for its turn, so that a server that closes on
    // everything is not hammered.
    if (const std::optional<Awaited> lost = std::exchange(keepAlive_, std::nullopt)) {
        const bool byParameter = lost->method == Method::KeepAliveByParameter;
        getParameterRefused_ |= byParameter && !lost->behindAnother;
        keepAliveDue_ |= byParameter || lost->behindAnother;
    }
    if (!awaited_) {
        // A camera that restarts or goes away closes the connection too, and then refuses the next one: that ends
        // the session now, not at the media's silence. A server that closes connections that carried nothing is
        // left alone until the next request.
        if (std::exchange(connectionUsed_, false) && (abandoned_ || !Reopen()))
            return ConnectionError(false);
        return kOk;
    }
    if (std::exchange(awaited_->resent, true))
        return ConnectionError(false);
    return SendRequest(AsBytes(sentRequest_)) ? kOk : TraitsOf(awaited_->method).sendError;
}

Result RtspSession::ConnectionError(bool malformed) const
{
    switch (shared_.state.load()) {
    case State::RecvDescribe: return kRtspErrDescribe;
    case State::RecvPlay: return malformed ? kRtspErrPlay : kRtspErrSetup;
    case State::Streaming:
    case State::Paused: return MediaError();
    default: return kRtspErrSetup;
    }
}

} // namespace korvane
