#include "foundation/netclient/ftp_request.h"

#include "foundation/base/text.h"
#include "foundation/digest/random.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr uint32_t kTransferTypeMask = 0xF;
constexpr uint32_t kLongUploadWaitMs = 180000;
constexpr uint32_t kBlockPauseMs = 16; // small servers write to flash as the data comes
constexpr int kReplyNotLoggedIn = 530;
constexpr int kFirstSuccessReply = 200;
constexpr int kFirstIntermediateReply = 300;
constexpr int kFirstPermanentFailureReply = 500;
// RFC 959 §4.2: the server has no room. It refuses no name, so another name would fare no better.
constexpr int kReplyStorageExceeded = 552;
// What a failed call on the worker gives when the server refused it for good (RFC 959 §4.2: a 5yz reply).
constexpr DWORD kRefusedByServer = ERROR_ACCESS_DENIED;

DWORD TransferType(const FtpTransfer& transfer)
{
    return (transfer.flags & kTransferTypeMask) == kNetFtpAscii ? FTP_TRANSFER_TYPE_ASCII : FTP_TRANSFER_TYPE_BINARY;
}

// The code of the server's last reply to this thread; 0 when WinINet kept none.
int LastReplyCode()
{
    std::string text(4096, '\0');
    DWORD error = 0, size = text.size() - 1;
    if (!WinInet()->InternetGetLastResponseInfoA(&error, text.data(), &size))
        return 0;
    int code = 0;
    for (std::string_view rest = text.c_str(); !rest.empty();) {
        std::string_view line = TakeLine(rest);
        code = ParseNumber<int>(TakeUntil(line, ' ')).value_or(code);
    }
    return code;
}

// On the worker, right after the call on `connection` that failed with `error`. When the connection has ended, WinINet
// still holds the reply before, so a refusal counts only if the server answers a NOOP after it.
DWORD RefusalOf(DWORD error, HINTERNET connection)
{
    if (error != ERROR_INTERNET_EXTENDED_ERROR)
        return error;
    const int reply = LastReplyCode();
    if (reply < kFirstPermanentFailureReply || reply == kReplyStorageExceeded)
        return error;
    const bool answers = WinInet()->FtpCommandA(connection, FALSE, FTP_TRANSFER_TYPE_BINARY, "NOOP", 0, nullptr);
    return answers ? kRefusedByServer : ERROR_INTERNET_CONNECTION_ABORTED;
}

template <Result kSucceeded, Result kOtherwise>
Result CallbackCodeOf(Result outcome)
{
    switch (outcome) {
    case kOk: return kSucceeded;
    case kNetErrAuthentication: return kNetFtpLoginRefused;
    case kNetAborted: return kNetAborted;
    default: return kOtherwise;
    }
}

} // namespace

Result CNetClientFtp::Start(bool wait)
{
    return Run(
        wait, [this] { return Login(); }, CallbackCodeOf<kNetFtpLoggedIn, kNetFtpLoginFailed>);
}

Result CNetClientFtp::Login()
{
    const DWORD error = Blocking(
        setup_.timeoutMs,
        [this]() -> DWORD {
            const DWORD failure = Connect(INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE);
            return failure && LastReplyCode() == kReplyNotLoggedIn ? ERROR_INTERNET_INCORRECT_PASSWORD : failure;
        },
        Interruption::None);
    loggedIn_ = error == ERROR_SUCCESS;
    const bool refused = error == ERROR_INTERNET_INCORRECT_USER_NAME || error == ERROR_INTERNET_INCORRECT_PASSWORD;
    return OutcomeOf(error, refused ? kNetErrAuthentication : kNetErrRequestFailed);
}

Result CNetClientFtp::GetFile(const FtpTransfer& transfer)
{
    if (!loggedIn_)
        return kErrNullArgument;
    return Run(
        transfer.wait, [this, transfer] { return Receive(transfer); },
        CallbackCodeOf<kNetFtpReceived, kNetFtpReceiveFailed>);
}

// Under a name of its own until it is whole: a download that was given up may go on writing for a while.
Result CNetClientFtp::Receive(const FtpTransfer& transfer)
{
    const std::string partial = transfer.localPath + Format(".%04x", RandomWord() & 0xFFFF);
    const uint32_t timeoutMs = transfer.flags & kNetFtpLongWaits ? kWaitForever : setup_.timeoutMs;
    const DWORD error = Blocking(timeoutMs, [this, transfer, partial, timeoutMs] {
        partialFile_ = partial;
        SetTimeouts(connection_.get(), timeoutMs);
        return ReceiveInto(transfer, partial);
    });
    if (!error && RenameReplacing(partial, transfer.localPath) == FileStatus::Ok)
        return kOk;
    RemoveFile(partial);
    if (error == ERROR_FILE_TOO_LARGE)
        return kNetErrTooLarge;
    return error ? OutcomeOf(error, kNetErrRequestFailed) : kNetErrRequestFailed;
}

// The file is read here rather than by WinINet's own download, which would write all that the server sends before
// anyone could count it.
DWORD CNetClientFtp::ReceiveInto(const FtpTransfer& transfer, const std::string& partial)
{
    File local;
    if (local.Open(partial, FileMode::Overwrite) != FileStatus::Ok)
        return ERROR_CANNOT_MAKE;
    // Not cached: the file is the caller's alone, and a configuration holds passwords.
    const DWORD type = TransferType(transfer) | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
    DWORD error = TakeInternet(
        transfer_, WinInet()->FtpOpenFileA(connection_.get(), transfer.remotePath.c_str(), GENERIC_READ, type, 0));
    if (!error)
        error = ReceiveBlocks(transfer.maxBytes, local);
    local.Close(); // so that the owner can rename or delete it
    if (error) {
        CloseInternet(transfer_);
        return error;
    }
    return CloseRemoteFile();
}

// The limit is kept on what arrives, whatever size the server may have announced.
DWORD CNetClientFtp::ReceiveBlocks(uint64_t maxBytes, File& local)
{
    for (uint64_t total = 0;;) {
        if (GivenUp())
            return ERROR_INTERNET_OPERATION_CANCELLED;
        DWORD count = 0;
        if (const DWORD error =
                ErrorOf(WinInet()->InternetReadFile(transfer_.get(), received_.data(), received_.size(), &count)))
            return error;
        if (count == 0)
            return ERROR_SUCCESS;
        if (count > maxBytes - total)
            return ERROR_FILE_TOO_LARGE;
        total += count;
        if (local.Write({received_.data(), count}) != FileStatus::Ok)
            return ERROR_WRITE_FAULT;
    }
}

Result CNetClientFtp::PutFile(const FtpTransfer& transfer)
{
    if (!loggedIn_)
        return kErrNullArgument;
    auto local = std::make_shared<File>();
    if (local->Open(transfer.localPath, FileMode::Read) != FileStatus::Ok)
        return kNetErrLocalFile;
    const auto steps = [this, transfer, local] {
        const Result outcome = Upload(transfer, *local);
        local->Close(); // before the owner hears of the end and deletes it
        return outcome;
    };
    return Run(transfer.wait, steps, CallbackCodeOf<kNetFtpSent, kNetFtpSendFailed>);
}

Result CNetClientFtp::Upload(const FtpTransfer& transfer, File& local)
{
    uint64_t size = 0;
    if (local.Length(size) != FileStatus::Ok)
        return kNetErrLocalFile;
    Progress(transfer, NetProgress::UploadBegins, size);
    if (!Waits(transfer.wait))
        Notify(kNetFtpUploadStarted);

    const uint32_t longWaitMs = std::max(setup_.timeoutMs, transfer.flags & kNetFtpLongWaits ? kLongUploadWaitMs : 0);
    DWORD error = Blocking(longWaitMs, [this, transfer, longWaitMs] {
        SetTimeouts(connection_.get(), longWaitMs);
        return RefusalOf(TakeInternet(transfer_, WinInet()->FtpOpenFileA(connection_.get(), transfer.remotePath.c_str(),
                                                                         GENERIC_WRITE, TransferType(transfer), 0)),
                         connection_.get());
    });
    if (error == kRefusedByServer)
        return kNetErrRefused;
    if (!error) {
        error = SendBlocks(transfer, local);
        const DWORD closing = Blocking(longWaitMs, [this] { return CloseRemoteFile(); });
        error = error ? error : closing;
    }
    if (error != ERROR_INTERNET_CONNECTION_RESET)
        return OutcomeOf(error, kNetErrWriteFailed);
    Progress(transfer, NetProgress::ConnectionReset, 0);
    return kNetErrConnectionReset;
}

DWORD CNetClientFtp::SendBlocks(const FtpTransfer& transfer, File& local)
{
    for (;;) {
        size_t size = 0;
        if (local.ReadSome(block_, size) != FileStatus::Ok)
            return ERROR_READ_FAULT;
        if (size == 0)
            return ERROR_SUCCESS;
        if (const DWORD error = Blocking(setup_.timeoutMs, [this, size] { return WriteAll({block_.data(), size}); }))
            return error;
        Progress(transfer, NetProgress::BytesSent, local.Position());
        if (!Pause(kBlockPauseMs))
            return ERROR_INTERNET_OPERATION_CANCELLED;
    }
}

void CNetClientFtp::Progress(const FtpTransfer& transfer, NetProgress code, uint64_t value)
{
    if (transfer.progress)
        WithOwner(
            [&] { transfer.progress(setup_.session, transfer.progressContext, code, static_cast<uint32_t>(value)); });
}

// Closing the file fetches the server's verdict on the whole transfer. Only a completion reply (226 or 250) says that
// all the data arrived: a server that died, or never said it, leaves the file in doubt.
DWORD CNetClientFtp::CloseRemoteFile()
{
    if (const DWORD error = CloseInternet(transfer_))
        return error;
    const int reply = LastReplyCode();
    return reply >= kFirstSuccessReply && reply < kFirstIntermediateReply ? ERROR_SUCCESS
                                                                          : ERROR_INTERNET_EXTENDED_ERROR;
}

Result CNetClientFtp::Command(const std::function<BOOL()>& call)
{
    if (!loggedIn_)
        return kErrNullArgument;
    const auto steps = [this, call] {
        const DWORD error =
            Blocking(setup_.timeoutMs, [this, call] { return RefusalOf(ErrorOf(call()), connection_.get()); });
        return OutcomeOf(error, error == kRefusedByServer ? kNetErrRefused : kNetErrRequestFailed);
    };
    return Run(true, steps, [](Result outcome) { return outcome; });
}

Result CNetClientFtp::Rename(const std::string& from, const std::string& to)
{
    return Command([this, from, to] { return WinInet()->FtpRenameFileA(connection_.get(), from.c_str(), to.c_str()); });
}

Result CNetClientFtp::Delete(const std::string& name)
{
    return Command([this, name] { return WinInet()->FtpDeleteFileA(connection_.get(), name.c_str()); });
}

void CNetClientFtp::Finish()
{
    CloseInternet(transfer_);
    if (connection_)
        WinInet()->FtpCommandA(connection_.get(), FALSE, FTP_TRANSFER_TYPE_BINARY, "QUIT", 0, nullptr);
    if (!partialFile_.empty())
        RemoveFile(partialFile_);
}

} // namespace korvane
