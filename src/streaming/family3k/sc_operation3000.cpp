// One connection's way through the 3K family: the page, the control channel, and then the media channel or HTTP.
// Each stage starts the next on its own thread, so the fields that it leaves behind need no lock.
#include "streaming/family3k/sc_operation3000.h"

#include "foundation/base/trace.h"
#include "foundation/packet/codec_id.h"
#include "streaming/client/sc_family.h"
#include "streaming/family3k/controlchannelbrevant.h"
#include "streaming/family3k/mediachannelbrevant.h"

namespace korvane {
namespace {

// The codecs to ask the server for, as bits. Over HTTP the lists are ignored and H.263 alone is
// asked for. Otherwise each listed codec adds its bit: G729A with H263 and Mpeg4 gives
// kBrevantG729 | kBrevantH263 | kBrevantMpeg4, and a codec without a bit here adds nothing.
uint8_t CodecBitsOf(const TSCConnectParam& param)
{
    if (param.protocol == StreamProtocol::Http)
        return kBrevantH263;
    const auto bit = [](const std::vector<CodecId>& codecs, CodecId codec, uint8_t value) {
        return std::ranges::find(codecs, codec) != codecs.end() ? value : 0;
    };
    return bit(param.audioCodecs, CodecId::G7221, kBrevantG7221) |
           bit(param.audioCodecs, CodecId::G729A, kBrevantG729) | bit(param.videoCodecs, CodecId::H263, kBrevantH263) |
           bit(param.videoCodecs, CodecId::Mpeg4, kBrevantMpeg4);
}

// What is neither UDP nor TCP counts as HTTP.
BrevantTransport TransportOf(StreamProtocol protocol)
{
    switch (protocol) {
    case StreamProtocol::Udp: return BrevantTransport::Udp;
    case StreamProtocol::Tcp: return BrevantTransport::Tcp;
    default: return BrevantTransport::Http;
    }
}

// The two media channels are told apart by activity, so that each start and end is booked on its
// own: video is MediaChannel, audio is MediaChannel2.
ScActivity ActivityOf(MediaKind kind)
{
    return kind == MediaKind::Video ? ScActivity::MediaChannel : ScActivity::MediaChannel2;
}

// Drives a connection by its case. With a session at hand, Start goes straight to the control
// channel; from a page, OnHttpEnded first reads the session and port and then does the same. The
// control channel reports back through OnControlEvent and OnAccepted, and ends in either
// OnMediaSockets, which starts the two receivers, or ReturnToHttp, which asks for the stream by
// HTTP. An activity begun with SC_BeginActivity must be matched by one SC_NotifyStopped, also when
// its thread did not start.
class Family3K final : public TSCFamilyOps, CtrlChBrevantOwner, MediaChBrevantOwner {
public:
    explicit Family3K(TSCConn& conn) : conn_{conn} {}

    Result SetUp(const TSCConnectParam& param) override;
    Result Start() override;
    void Stop() override;
    void Release() override;
    void ApplyOptions(const ScThreadOptions& options, uint32_t changedMask) override;
    Result Command(const ScCommand& command) override;
    ScByteCounts TakeByteCounts() override { return {audio_.TakeByteCount(), video_.TakeByteCount()}; }
    void OnHttpEnded() override;

private:
    void OnControlEvent(BrevantControlEvent event) override;
    // Kept because OnMediaSockets, StartReceiver and ReturnToHttp take the ports, codecs and mode
    // from it, so the accept has to arrive before them.
    void OnAccepted(const BrevantAccept& accept) override { accept_ = accept; }
    bool OnMediaSockets(BrevantMediaSockets sockets) override;

    THttpRecvBuffer* LendMediaBuffer(MediaKind kind) override { return SC_LendBuffer(conn_, kind); }
    void OnMediaData(MediaKind kind, THttpRecvBuffer& buffer, const TBrevantPacketInfo& packet) override
    {
        SC_Deliver(conn_, kind, buffer, &packet);
    }
    void OnMediaTimeout(MediaKind kind) override;
    void OnMediaClosed(MediaKind kind) override;
    void OnMediaEnded(MediaKind kind) override { SC_NotifyStopped(conn_, ActivityOf(kind)); }

    void JoinThreads();
    Result Get(const std::string& path);
    Result StartControlChannel();
    bool StartReceiver(MediaKind kind, Socket socket, const SocketAddress& server);
    void ReturnToHttp();
    void EndWith(const ScEvent& event);

    TSCConn& conn_;
    // Ends every thread of a run. It costs a socket, so only connections that need it have one.
    std::optional<SocketWaker> stop_;
    // A copy made by Start. OnHttpEnded puts the page's session and port into it, so that
    // StartControlChannel need not know where they came from.
    TSCConnectParam param_;
    // As they were at Start. ApplyOptions passes later time limits on but leaves this copy alone,
    // so thread priorities stay those of the start.
    ScThreadOptions options_;
    BrevantAccept accept_;

    // Declared after the waker and the parameters, so these three are destroyed before them, the
    // control channel first.
    BrevantSocket audio_{*this, MediaKind::Audio};
    BrevantSocket video_{*this, MediaKind::Video};
    CtrlChBrevant control_{*this};
};

// Chooses the case that Start and Command go by. For Server3K over TCP with both media, session 7
// and second port 5000 give ChannelsWithSession; session 7 with port 0 gives ChannelsFromPage,
// since a session counts only together with its port.
Result Family3K::SetUp(const TSCConnectParam& param)
{
    const bool videoOverHttp = param.protocol == StreamProtocol::Http && param.media == kMediaVideo;
    const bool ownChannels = param.protocol == StreamProtocol::Tcp || param.protocol == StreamProtocol::Udp;
    const bool hasSession = param.sessionId != 0 && param.secondPort != 0;
    if (param.family == ServerFamily::Server3KVideoOnly) {
        if (!videoOverHttp) {
            KORVANE_TRACE(Warning, &conn_, "Invalid protocol/media: P = %u, M = %u\n",
                          static_cast<unsigned>(param.protocol), param.media);
            return kErrBadArgument;
        }
        // A video-only server gets this case even when a session was given.
        SC_SetCase(conn_, ScCase::HttpStream);
    } else if (param.family != ServerFamily::Server3K) {
        // Tells the caller that the connection belongs to another family; no case has been set.
        return kScErrNotHandled;
    } else if (videoOverHttp) {
        SC_SetCase(conn_, hasSession ? ScCase::HttpWithSession : ScCase::HttpStream);
    } else if (ownChannels && param.media == kMediaBoth) {
        SC_SetCase(conn_, hasSession ? ScCase::ChannelsWithSession : ScCase::ChannelsFromPage);
    }
    // Also reached by Server3K combinations that match no branch, such as TCP with video alone.
    // Their case stays as it was.
    return kOk;
}

// Begins a run, and may be called again after an earlier one. The old threads are joined before
// anything is changed, because they read the waker, the parameters and the options without a lock.
Result Family3K::Start()
{
    JoinThreads();
    // The waker is kept from run to run and made anew only if there is none or its creation
    // failed.
    if (!stop_ || !stop_->Valid())
        stop_.emplace();
    if (!stop_->Valid())
        return kFailed;
    // The wake of an earlier Stop would otherwise end the new threads at once. It must not be
    // cleared before the join, or an old thread could miss it and the join would wait on.
    stop_->Reset();
    param_ = SC_GetConnectParam(conn_);
    options_ = SC_GetThreadOptions(conn_);
    ApplyOptions(options_, kScOptionConnectTimeout | kScOptionReadWriteTimeout);

    switch (SC_GetCase(conn_)) {
    // The state is set before the thread starts, so that it cannot overwrite a later state set
    // from that thread.
    case ScCase::HttpWithSession: SC_SetState(conn_, ScState::ControlStarting); return StartControlChannel();
    case ScCase::ChannelsWithSession: SC_SetState(conn_, ScState::ChannelsStarting); return StartControlChannel();
    case ScCase::ChannelsFromPage: return Get(param_.pagePath);
    // HttpStream ends up here too: this class has no channel to start for it.
    default: return kScErrNotHandled;
    }
}

// Only wakes the threads and does not wait for them; Release does both. Before the first Start
// there is no waker and nothing to wake.
void Family3K::Stop()
{
    if (stop_)
        stop_->Wake();
}

void Family3K::Release()
{
    Stop();
    JoinThreads();
}

// The control thread first, since it starts the others.
void Family3K::JoinThreads()
{
    control_.Join();
    audio_.Join();
    video_.Join();
}

// Passes on just the limits whose bit is in the mask. Start calls it with both bits, so that a new
// run begins with current values.
void Family3K::ApplyOptions(const ScThreadOptions& options, uint32_t changedMask)
{
    if (changedMask & kScOptionConnectTimeout)
        control_.SetLimit(options.connectTimeoutSeconds);
    if (changedMask & kScOptionReadWriteTimeout) {
        audio_.SetTimeout(options.readWriteTimeoutSeconds);
        video_.SetTimeout(options.readWriteTimeoutSeconds);
    }
}

// Asks for a key picture over the control channel. The checks run from lasting to passing reasons:
// a case without media channels, an unknown code, and last a run that has not reached MediaRunning
// or has left it.
Result Family3K::Command(const ScCommand& command)
{
    const ScCase connCase = SC_GetCase(conn_);
    if (connCase != ScCase::ChannelsWithSession && connCase != ScCase::ChannelsFromPage)
        return kErrNotSupported;
    if (command.code != ScCommandCode::ForceIntra) {
        KORVANE_TRACE(State, &conn_, "unknown command: %d\n", static_cast<int>(command.code));
        return kErrBadArgument;
    }
    if (SC_GetState(conn_) != ScState::MediaRunning) {
        KORVANE_TRACE(State, &conn_, "not running\n");
        return kScErrNotRunning;
    }
    control_.RequestIntra();
    return kOk;
}

Result Family3K::Get(const std::string& path)
{
    // Set before the request starts, since OnHttpEnded ignores an end that it sees in another
    // state.
    SC_SetState(conn_, ScState::HttpRequest);
    const bool failed = Failed(HttpClient_SetURL(SC_GetHttpClient(conn_), path.c_str(), param_.query2K.c_str())) ||
                        Failed(SC_StartHttp(conn_, HttpRequestKind::Get, HttpStartMode::ReadBody));
    return failed ? kFailed : kOk;
}

// The page is read when its request has ended, not its answer: the server may send us straight back to HTTP, and the
// HTTP client has to be free by then.
void Family3K::OnHttpEnded()
{
    // The request for the stream in ReturnToHttp also passes through Get and this state. Its case
    // is HttpStream or HttpWithSession by then, so its end is not taken for that of a page.
    if (SC_GetCase(conn_) != ScCase::ChannelsFromPage || SC_GetState(conn_) != ScState::HttpRequest)
        return;
    const std::string_view answer = SC_GetAnswer(conn_).text;
    if (answer.empty()) {
        KORVANE_TRACE(TrafficDetail, &conn_, "http closed, data read size 0\n");
        return EndWith(sc_event::AnswerEnded{});
    }
    const auto page = Brevant_ParsePage(answer);
    if (!page) {
        KORVANE_TRACE(MinorWarning, &conn_, "could not found ID, Port\n");
        return EndWith(sc_event::PageUnreadable{});
    }
    param_.sessionId = page->session;
    param_.secondPort = page->controlPort;
    SC_Notify(conn_, sc_event::ServerInfo{ScServerInfo{page->language, page->resolution}});
    SC_Notify(conn_, sc_event::Authorized{});
    SC_SetState(conn_, ScState::ChannelsStarting);
    // A failure during a stop is expected and is not reported as a lack of resources.
    if (Failed(StartControlChannel()) && !SC_IsStopping(&conn_)) {
        KORVANE_TRACE(MinorWarning, &conn_, "start channel failed\n");
        EndWith(sc_event::OutOfResources{});
    }
}

// Needs the session and port in param_. The activity begins before the thread does, so that the
// thread's end cannot be booked ahead of its beginning. After a good start the Ended event closes
// the activity; after a failed one this method does.
Result Family3K::StartControlChannel()
{
    if (!SC_BeginActivity(conn_, ScActivity::ControlChannel))
        return kFailed;
    // Copying the host name may throw, so building the arguments belongs inside the guard as well
    // as the start itself.
    const Result result = CatchOutOfMemory([&] {
        return control_.Start({.host = param_.host,
                               .port = param_.secondPort,
                               .session = param_.sessionId,
                               .transport = TransportOf(SC_GetProtocol(conn_)),
                               .codecBits = CodecBitsOf(param_),
                               .priority = options_.controlPriority},
                              *stop_);
    });
    if (!Failed(result))
        return kOk;
    SC_NotifyStopped(conn_, ScActivity::ControlChannel);
    return kFailed;
}

// Turns the control channel's events into notices and state. ConnectFailed and NoAccept only
// report the reason; stopping the connection is left to Ended.
void Family3K::OnControlEvent(BrevantControlEvent event)
{
    switch (event) {
    case BrevantControlEvent::ConnectFailed:
        KORVANE_TRACE(Traffic, &conn_, "connect failed\n");
        SC_Notify(conn_, sc_event::TransportBlocked{});
        break;
    case BrevantControlEvent::NoAccept:
        KORVANE_TRACE(Traffic, &conn_, "invalid ID\n");
        SC_Notify(conn_, sc_event::SessionRefused{});
        break;
    case BrevantControlEvent::ChangedToTcp:
        KORVANE_TRACE(FineDetail, &conn_, "change to TCP\n");
        SC_Notify(conn_, sc_event::ChangedToTcp{});
        // OnMediaSockets reads the protocol back for its Connected event, which thus names TCP and
        // not the UDP first asked for.
        SC_SetProtocol(conn_, StreamProtocol::Tcp);
        break;
    case BrevantControlEvent::MediaRefused:
        KORVANE_TRACE(Notice, &conn_, "ctrl closed\n");
        EndWith(sc_event::ControlChannelClosed{});
        break;
    case BrevantControlEvent::ReturnToHttp: ReturnToHttp(); break;
    case BrevantControlEvent::Ended:
        KORVANE_TRACE(Traffic, &conn_, "connect closed\n");
        // A stream over HTTP outlives its handshake.
        if (SC_GetProtocol(conn_) != StreamProtocol::Http && !SC_IsStopping(&conn_))
            EndWith(sc_event::ControlChannelClosed{});
        // Last, after the protocol and stop checks, because it closes the activity that
        // StartControlChannel began.
        SC_NotifyStopped(conn_, ScActivity::ControlChannel);
        break;
    }
}

// Takes over both sockets and returns whether both receivers run. The ports and the stream's
// description are sent out first, so that they precede the first media data. The chain stops at
// its first failure: if the state is refused, neither receiver starts.
bool Family3K::OnMediaSockets(BrevantMediaSockets sockets)
{
    SC_Notify(conn_, sc_event::MediaPorts{ScMediaPorts{accept_.audioPort, accept_.videoPort}});
    SC_Notify(conn_, sc_event::Connected{
                         ScMediaInfo{param_.media, SC_GetProtocol(conn_), accept_.audioCodec, accept_.videoCodec}});
    if (SC_SetState(conn_, ScState::MediaRunning) &&
        StartReceiver(MediaKind::Audio, std::move(sockets.audio), sockets.server) &&
        StartReceiver(MediaKind::Video, std::move(sockets.video), sockets.server))
        return true;
    if (!SC_IsStopping(&conn_))
        SC_Notify(conn_, sc_event::OutOfResources{});
    return false;
}

// The activity begins before the receiver, as for the control channel, and is closed here if the
// receiver does not start.
bool Family3K::StartReceiver(MediaKind kind, Socket socket, const SocketAddress& server)
{
    if (!SC_BeginActivity(conn_, ActivityOf(kind)))
        return false;
    BrevantSocket& receiver = kind == MediaKind::Audio ? audio_ : video_;
    if (receiver.Start(std::move(socket), {server, accept_.audioCodec, accept_.internetMode, options_.mediaPriority},
                       *stop_))
        return true;
    OnMediaEnded(kind);
    return false;
}

// Leaves the binary channels for video over HTTP. It serves both a connection that used HTTP from
// the outset, for which this means the handshake succeeded, and one that wanted TCP or UDP and is
// turned back.
void Family3K::ReturnToHttp()
{
    if (SC_GetProtocol(conn_) == StreamProtocol::Http) {
        SC_Notify(conn_, sc_event::Authorized{});
    } else {
        KORVANE_TRACE(FineDetail, &conn_, "return to http\n");
        SC_Notify(conn_, sc_event::ChangedToHttp{});
        // Without the new case, the end of the stream's request would be read as a page. The new
        // protocol keeps the Ended event from stopping the connection.
        SC_SetCase(conn_, ScCase::HttpStream);
        SC_SetProtocol(conn_, StreamProtocol::Http);
    }
    const ScMediaInfo stream{kMediaVideo, StreamProtocol::Http, CodecId::None, accept_.videoCodec};
    SC_SetMediaReported(conn_);
    // A declined Connected event keeps the request from being made at all; a request that fails to
    // start stops the connection just the same.
    if (SC_Raise(conn_, sc_event::Connected{stream}) == kScDeclined || Failed(Get(param_.mediaUrl)))
        SC_StopConnection(conn_);
}

// A silent channel is reported and the connection goes on, unlike a closed one.
void Family3K::OnMediaTimeout(MediaKind kind)
{
    const bool isAudio = kind == MediaKind::Audio;
    KORVANE_TRACE(Traffic, &conn_, "%s channel timeout\n", isAudio ? "audio" : "video");
    SC_Notify(conn_, isAudio ? ScEvent{sc_event::AudioTimeout{}} : ScEvent{sc_event::VideoTimeout{}});
}

// One closed channel ends the whole connection, even if the other still runs.
void Family3K::OnMediaClosed(MediaKind kind)
{
    const bool isAudio = kind == MediaKind::Audio;
    KORVANE_TRACE(Traffic, &conn_, "%s channel closed\n", isAudio ? "audio" : "video");
    EndWith(isAudio ? ScEvent{sc_event::AudioChannelClosed{}} : ScEvent{sc_event::VideoChannelClosed{}});
}

// The event goes first, so that the reason is known before the stop takes effect.
void Family3K::EndWith(const ScEvent& event)
{
    SC_Notify(conn_, event);
    SC_StopConnection(conn_);
}

// Takes the packet header off the front of a received buffer and keeps it for Header.
class HeaderReader3K final : public TSCHeaderReader {
public:
    Result Read(THttpRecvBuffer& buffer, std::string&) override
    {
        const auto packet = Brevant_ParsePacket({buffer.start, buffer.length});
        if (!packet)
            return kErrBadArgument;
        header_ = packet->info;
        // The bytes stay where they are: a buffer of kBrevantHeaderSize + 100 bytes now has its
        // data just past the header and a length of 100. A buffer that could not be parsed is left
        // unchanged.
        buffer.data = buffer.start + kBrevantHeaderSize;
        buffer.length -= kBrevantHeaderSize;
        return kOk;
    }

    // Points into this object, so the next successful Read overwrites what it shows.
    PacketHeader Header() const override { return &header_; }

private:
    TBrevantPacketInfo header_;
};

} // namespace

void SC_3K_RegisterOperations()
{
    SC_RegisterModule(
        ScModule::Family3K,
        {.create = [](TSCConn& conn) -> std::unique_ptr<TSCFamilyOps> { return std::make_unique<Family3K>(conn); },
         .createHeaderReader = [](StreamProtocol) -> std::unique_ptr<TSCHeaderReader> {
             return std::make_unique<HeaderReader3K>();
         }});
}

} // namespace korvane
