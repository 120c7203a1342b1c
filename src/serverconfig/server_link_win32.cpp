#include "serverconfig/server_link.h"

namespace korvane {
namespace {

using Status = ServerConfigStatus;

constexpr uint16_t kDefaultFtpPort = 21;
constexpr const char* kRemoteName = "config.ini";
// Where an upload goes until it is whole.
constexpr const char* kIncomingName = "config.ini.new";

// A refusal, a cut answer, a time-out and a cancellation end the job whatever else could be tried.
bool AllowsAnotherTry(const JobOutcome& outcome)
{
    return outcome.status == Status::RequestFailed && !outcome.TimedOut();
}

} // namespace

ServerLink::~ServerLink()
{
    if (session_)
        // Clean-up: nobody is left to hear of a failure.
        IgnoreResult(NetClient_ReleaseSession(session_));
}

void ServerLink::Cancel()
{
    cancelled_ = true;
    // A request that has ended has nothing left to abort.
    IgnoreResult(NetClient_AbortRequest(session_));
}

JobOutcome ServerLink::Failure(Result result, Status status) const
{
    if (cancelled_ || result == kNetAborted)
        return {kNetErrStopped, Status::Cancelled};
    if (result == kNetErrAuthentication)
        return {kConfigErrAuthentication, Status::Refused};
    return {result, result == kNetErrTimeout ? Status::RequestFailed : status};
}

JobOutcome ServerLink::Start(NetRequestType type, uint16_t port, const FormPost& target)
{
    // The stop forgets an earlier abort, so the flag is read behind it. A later abort refuses the start.
    // A request that has ended has nothing left to stop.
    IgnoreResult(NetClient_StopRequest(session_));
    if (cancelled_)
        return Failure(kNetAborted, Status::Cancelled);

    const TNetClientRequest request{.host = connection_.host,
                                    .user = connection_.user,
                                    .password = connection_.password,
                                    .path = target.path,
                                    .body = target.body,
                                    .useFixedPassword = connection_.useFixedPassword};
    contentLength_ = 0;
    Result result = NetClient_SetRequest(session_, type, port, connection_.timeoutMs, &contentLength_, request);
    if (result == kOk)
        result = NetClient_StartRequest(session_, true);
    return result == kOk ? JobOutcome{} : Failure(result, Status::RequestFailed);
}

// A configuration that is not whole must never be taken, because the next upload would send the stump.
JobOutcome ServerLink::ReadAnswer(std::string& answer)
{
    NetReadState state = NetReadState::Data;
    while (state == NetReadState::Data && answer.size() <= kMaxConfigSize) {
        char block[8192];
        uint32_t count = 0;
        if (NetClient_ReadData(session_, block, sizeof block, &count, &state) == kNetErrTimeout)
            return Failure(kNetErrTimeout, Status::RequestFailed);
        answer.append(block, count);
    }
    if (state != NetReadState::Complete || answer.size() < contentLength_ || answer.size() > kMaxConfigSize)
        return Failure(kNetErrRequestFailed, Status::ReadFailed);
    return {};
}

JobOutcome ServerLink::Get(const char* path, std::string& answer)
{
    const NetRequestType type = connection_.secure ? NetRequestType::HttpsGet : NetRequestType::HttpGet;
    const JobOutcome started = Start(type, static_cast<uint16_t>(connection_.httpPort), {path, {}});
    return started.Succeeded() ? ReadAnswer(answer) : started;
}

JobOutcome ServerLink::Download(ConfigCopy& copy, Fallback fallback)
{
    const struct {
        const char* path;
        std::string_view (*extract)(std::string_view answer);
    } sources[] = {
        {kConfigFilePage, [](std::string_view answer) { return answer; }},
        {kParameterFilePage, ServerConfig_FindTextarea},
    };
    for (const auto& source : sources) {
        std::string answer;
        const JobOutcome outcome = Get(source.path, answer);
        if (outcome.Succeeded()) {
            if (copy.Replace(source.extract(answer)) == kOk)
                return outcome;
        } else if (fallback == Fallback::WhenPageIsMissing ? outcome.result != kNetErrNotFound
                                                           : !AllowsAnotherTry(outcome)) {
            return outcome;
        }
    }
    return DownloadByFtp(copy);
}

JobOutcome ServerLink::LogInToFtp(uint16_t port)
{
    JobOutcome outcome = Start(NetRequestType::Ftp, port, {});
    if (outcome.Succeeded())
        ftpPort_ = port;
    else if (outcome.TimedOut())
        outcome.result = kConfigErrFtpTimeout;
    return outcome;
}

JobOutcome ServerLink::LogInToFtp()
{
    const uint16_t known = ftpPort_;
    return LogInToFtp(known != 0 ? known : kDefaultFtpPort);
}

JobOutcome ServerLink::FindFtpPort()
{
    for (const char* path : {"/setup/network.html", "/setup/mailftp.html"}) {
        std::string page;
        const JobOutcome outcome = Get(path, page);
        if (!outcome.Succeeded() && !AllowsAnotherTry(outcome))
            return outcome;
        ftpPort_ = ServerConfig_ParseFtpPort(page);
        if (ftpPort_ != 0)
            return {};
    }
    return {kConfigErrMismatch, Status::RequestFailed};
}

JobOutcome ServerLink::DownloadByFtp(ConfigCopy& copy)
{
    JobOutcome outcome = LogInToFtp();
    if (AllowsAnotherTry(outcome) && ftpPort_ == 0) {
        outcome = FindFtpPort();
        if (outcome.Succeeded())
            outcome = LogInToFtp();
    }
    if (!outcome.Succeeded())
        return outcome;

    const TemporaryFile file{"tfg"};
    if (Failed(file.Create({})))
        return {kConfigErrFile, Status::DownloadNotStarted};
    // A camera that sends without end must not fill the user's disk.
    const Result result =
        NetClient_FtpGetFileEx(session_, file.Path().c_str(), kRemoteName, kNetFtpBinary, true, kMaxConfigSize);
    if (result == kNetErrTooLarge)
        return Failure(kNetErrRequestFailed, Status::DownloadFailed);
    if (result != kOk)
        return Failure(result, result == kNetErrLocalFile ? Status::DownloadNotStarted : Status::DownloadFailed);

    std::string text;
    if (Failed(ConfigIni_ToLf(file.Path())) || Failed(ConfigIni_Load(file.Path(), &text)) || Failed(copy.Replace(text)))
        return {kConfigErrFile, Status::DownloadFailed};
    return {};
}

// Under a name of its own first, and then renamed into place, so that an upload that is cut leaves the server's file
// as it was. Many servers rename onto no name that is taken: the old file goes once the new one is whole. A server that
// takes no other name, or does not rename, gets the file in place.
JobOutcome ServerLink::Upload(const TemporaryFile& file)
{
    const char* const local = file.Path().c_str();
    Result result = NetClient_FtpPutFile(session_, local, kIncomingName, kNetFtpBinary, true);
    if (result == kOk) {
        result = NetClient_FtpRenameFile(session_, kIncomingName, kRemoteName);
        if (result == kNetErrRefused && NetClient_FtpDeleteFile(session_, kRemoteName) == kOk)
            result = NetClient_FtpRenameFile(session_, kIncomingName, kRemoteName);
        if (result == kNetErrRefused)
            // Removing the upload's leftover is best effort.
            IgnoreResult(NetClient_FtpDeleteFile(session_, kIncomingName));
    }
    if (result == kNetErrRefused)
        result = NetClient_FtpPutFile(session_, local, kRemoteName, kNetFtpBinary, true);
    if (result != kOk)
        return Failure(result, result == kNetErrLocalFile ? Status::UploadNotStarted : Status::RequestFailed);
    return {};
}

JobOutcome ServerLink::Post(const std::vector<FormPost>& posts)
{
    const NetRequestType type = connection_.secure ? NetRequestType::HttpsPost : NetRequestType::HttpPost;
    for (const FormPost& post : posts) {
        const JobOutcome outcome = Start(type, static_cast<uint16_t>(connection_.httpPort), post);
        if (!outcome.Succeeded())
            return outcome;
    }
    return {};
}

} // namespace korvane
