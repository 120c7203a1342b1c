#include "serverconfig/server_link.h"

namespace korvane {
namespace {

using Status = ServerConfigStatus;

constexpr uint16_t kDefaultFtpPort = 21;
constexpr const char* kRemoteName = "config.ini";
// Where an upload goes until it is whole.
constexpr const char* kIncomingName = "config.ini.new";
// Where the server's file waits while the new one takes its name, on servers that rename onto no name that is taken.
constexpr const char* kAsideName = "config.ini.old";

// A refusal, a cut answer, a time-out and a cancellation end the job whatever else could be tried.
bool AllowsAnotherTry(const JobOutcome& outcome)
{
    return outcome.status == Status::RequestFailed && !outcome.TimedOut();
}

} // namespace

void ServerLink::Cancel()
{
    cancelled_ = true;
    // A request that has ended has nothing left to abort.
    IgnoreResult(NetClient_AbortRequest(session_.get()));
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
    IgnoreResult(NetClient_StopRequest(session_.get()));
    if (cancelled_ && !restoring_)
        return Failure(kNetAborted, Status::Cancelled);

    const TNetClientRequest request{.host = connection_.host,
                                    .user = connection_.user,
                                    .password = connection_.password,
                                    .path = target.path,
                                    .body = target.body,
                                    .useFixedPassword = connection_.useFixedPassword};
    contentLength_ = 0;
    Result result = NetClient_SetRequest(session_.get(), type, port, connection_.timeoutMs, &contentLength_, request);
    if (result == kOk)
        result = NetClient_StartRequest(session_.get(), true);
    return result == kOk ? JobOutcome{} : Failure(result, Status::RequestFailed);
}

// A configuration that is not whole must never be taken, because the next upload would send the stump.
JobOutcome ServerLink::ReadAnswer(std::string& answer)
{
    NetReadState state = NetReadState::Data;
    while (state == NetReadState::Data && answer.size() <= kMaxConfigSize) {
        char block[8192];
        uint32_t count = 0;
        if (NetClient_ReadData(session_.get(), block, sizeof block, &count, &state) == kNetErrTimeout)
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
        NetClient_FtpGetFileEx(session_.get(), file.Path().c_str(), kRemoteName, kNetFtpBinary, true, kMaxConfigSize);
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
// as it was. The server's file keeps its name until the new one takes it, or steps aside only for that rename and
// comes back if it fails. Only a server that takes no other name, or renames nothing, gets the file in place.
JobOutcome ServerLink::Upload(const TemporaryFile& file)
{
    UploadLeftovers left;
    const Result result = PlaceUpload(file.Path().c_str(), left);
    // An abort is no failure code.
    if (result == kOk || result == kConfigWrittenInPlace)
        return {result};
    TidyUpload(left);
    return Failure(result, result == kNetErrLocalFile ? Status::UploadNotStarted : Status::RequestFailed);
}

Result ServerLink::PlaceUpload(const char* local, UploadLeftovers& left)
{
    left.incoming = true;
    Result result = SendIncoming(local);
    if (result == kNetErrRefused)
        return WriteInPlace(local);
    if (result == kOk)
        result = NetClient_FtpRenameFile(session_.get(), kIncomingName, kRemoteName);
    if (result == kOk)
        // What a cut upload may have left, once the new file stands.
        IgnoreResult(NetClient_FtpDeleteFile(session_.get(), kAsideName));
    if (result != kNetErrRefused)
        return result;

    // A cut upload's; the name must be free.
    IgnoreResult(NetClient_FtpDeleteFile(session_.get(), kAsideName));
    left.aside = true;
    result = NetClient_FtpRenameFile(session_.get(), kRemoteName, kAsideName);
    if (result == kNetErrRefused) {
        left.aside = false;
        return WriteInPlace(local);
    }
    if (result == kOk)
        result = NetClient_FtpRenameFile(session_.get(), kIncomingName, kRemoteName);
    if (result == kOk)
        // The old file has served its turn; one left behind is removed by the next upload.
        IgnoreResult(NetClient_FtpDeleteFile(session_.get(), kAsideName));
    return result;
}

Result ServerLink::SendIncoming(const char* local)
{
    Result result = NetClient_FtpPutFile(session_.get(), local, kIncomingName, kNetFtpBinary, true);
    // A server that overwrites nothing refuses the name while a cut upload's file holds it.
    if (result == kNetErrRefused && NetClient_FtpDeleteFile(session_.get(), kIncomingName) == kOk)
        result = NetClient_FtpPutFile(session_.get(), local, kIncomingName, kNetFtpBinary, true);
    return result;
}

Result ServerLink::WriteInPlace(const char* local)
{
    // What the server took of the new file under its own name, if anything.
    IgnoreResult(NetClient_FtpDeleteFile(session_.get(), kIncomingName));
    const Result result = NetClient_FtpPutFile(session_.get(), local, kRemoteName, kNetFtpBinary, true);
    return result == kOk ? kConfigWrittenInPlace : result;
}

// Puts the server's file back and removes the new one's leftovers: on the same connection when it answers, else once
// more on a new login. Where the new file stands already, the server refuses to put the old one over it. A job that is
// cancelled while the server's file is away still puts it back.
void ServerLink::TidyUpload(const UploadLeftovers& left)
{
    restoring_ = left.aside;
    const auto tidy = [&] {
        bool answered = true;
        const auto note = [&](Result result) { answered &= result == kOk || result == kNetErrRefused; };
        if (left.aside)
            note(NetClient_FtpRenameFile(session_.get(), kAsideName, kRemoteName));
        if (left.incoming)
            note(NetClient_FtpDeleteFile(session_.get(), kIncomingName));
        return answered;
    };
    if (!tidy() && LogInToFtp().Succeeded())
        tidy();
    restoring_ = false;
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
