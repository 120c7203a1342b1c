// What arrives on an RTSP connection (RFC 2326): answers, the server's own requests and interleaved frames, in any
// order and cut anywhere; and the header fields that the client needs. Views point into what they were read from.
#pragma once

#include "foundation/base/bytes.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace korvane {

inline constexpr size_t kRtspMaxRequest = 4096;
// An answer or a request of the server, with its body. Cameras with many tracks, long parameter sets or metadata
// streams describe themselves in more than 4 KB; 64 KB leaves room for any of them.
inline constexpr size_t kRtspMaxMessage = 64 * 1024;
// An interleaved frame: as long as its 16-bit length field can say (RFC 2326 §10.12), as a server whose link carries
// jumbo frames sends them.
inline constexpr size_t kRtspMaxFrame = 65535;
inline constexpr uint8_t kInterleaveMark = '$';

struct RtspAnswer {
    uint32_t status = 0;
    std::optional<uint32_t> sequence;
    std::string_view header; // without the status line
    std::string_view body;
};

// A request that the server sends us (RFC 2326 §10): its method, CSeq and header fields without the request line.
struct RtspServerRequest {
    std::string_view method;
    std::optional<uint32_t> sequence;
    std::string_view header;
    std::string_view body;
};

struct RtspItem {
    enum class Kind { Incomplete, Malformed, TooLarge, Answer, Request, Frame };

    Kind kind = Kind::Incomplete;
    RtspAnswer answer{};
    RtspServerRequest request{};
    uint8_t channel = 0;
    ByteView frame{};
};

// Receive into Room(), Add() the count, and take Next() until it is Incomplete. Room() ends the life of the items.
// A header line that begins with a blank continues the one before it (RFC 2326 §4, from HTTP/1.1), and only an empty
// line ends a header; the header of an item comes with each continuation joined to its line.
class RtspReader {
public:
    ByteSpan Room();
    void Add(size_t count) { end_ += count; }
    RtspItem Next();
    // Whether the beginning of an item has come.
    bool HasBytes() const { return begin_ != end_; }
    // Forgets what has come, as of a connection that is closed.
    void Clear()
    {
        begin_ = end_ = lineStart_ = 0;
        message_ = {};
    }

private:
    RtspItem NextFrame(ByteView bytes);
    RtspItem NextMessage(std::string_view text);
    size_t FindHeaderEnd(std::string_view text);
    void UnfoldHeader(size_t length);
    // The item at the beginning is done with.
    void Consume(size_t count);

    struct MessageBounds {
        size_t headerLength = 0;
        size_t length = 0; // with the body; 0 while the header has not ended
    };

    // Room for the largest message or frame, and for reads of many frames.
    std::array<uint8_t, std::max(kRtspMaxMessage, kRtspMaxFrame + 4) + 16 * 1024> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    // Of the message at the beginning, as far as it has come, counted from its beginning.
    size_t lineStart_ = 0; // of the first line whose end has not come
    MessageBounds message_;
};

struct RtspSessionField {
    std::string_view id;
    std::optional<uint32_t> timeoutSeconds;
};

// Two ports or two channels.
struct RtpPair {
    uint16_t rtp = 0;
    uint16_t rtcp = 0;

    bool operator==(const RtpPair&) const = default;
};

struct RtspTransportField {
    std::optional<RtpPair> interleaved;
    std::optional<RtpPair> serverPorts;
    std::optional<RtpPair> groupPorts;
    std::string_view destination;
    std::string_view source;
};

struct RtpInfoEntry {
    std::optional<uint32_t> ssrc;
    std::optional<uint32_t> timestamp;
};

std::optional<RtspSessionField> ReadSessionField(std::string_view header);
RtspTransportField ReadTransportField(std::string_view header);
// The entry of the medium with that control URL.
RtpInfoEntry ReadRtpInfoField(std::string_view header, std::string_view controlUrl);
// Where a Range in normal play time begins.
std::optional<int64_t> ReadRangeStartMs(std::string_view header);
// Whether the value of a Public or Allow field names the method.
bool ListsMethod(std::string_view methods, std::string_view method);

struct RtspUrl {
    std::string_view host; // without brackets
    uint16_t port = 0;
};

inline constexpr uint16_t kRtspDefaultPort = 554;

std::optional<RtspUrl> ParseRtspUrl(std::string_view url);
// The URL as requests carry it: the scheme in lower case, without an empty port, and without the login that a user may
// write into it, which goes into the Authorization field instead.
std::string RequestUrlOf(std::string_view url);
// Our answer to a request of the server, or nothing where it needs none.
std::string AnswerToServer(const RtspServerRequest& request);
// Whether both URLs name the same host, in any case, and the same port.
bool NamesSameServer(std::string_view url, std::string_view other);
// From the first "/" behind the host; empty when there is none.
std::string_view PathOfUrl(std::string_view url);
// What stands before that path: the scheme, host and port.
std::string_view ServerOfUrl(std::string_view url);
// What the relative control URLs of a description stand on (RFC 2326 C.1.1): the Content-Base of its answer, else its
// Content-Location, else the URL that was described. A base that is no RTSP URL is passed over; a path alone stands on
// the described server.
std::string ContentBaseOf(std::string_view header, std::string_view requestUrl);
// A control URL of a description resolved against its base, as RFC 3986 §5.2 says, with the fragment left out; "*"
// and an empty control are the base itself. RTSP servers mean their base as the directory of their controls, so a
// relative path goes behind the whole base, with a "/" between (trackID=1 on rtsp://cam/live.sdp is
// rtsp://cam/live.sdp/trackID=1), and behind a query too: cameras that name their stream in a query expect it so.
std::string ResolveControlUrl(std::string_view base, std::string_view control);

} // namespace korvane
