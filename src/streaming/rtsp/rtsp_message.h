// What arrives on an RTSP connection (RFC 2326): answers, the server's own requests and interleaved frames, in any
// order and cut anywhere; and the header fields that the client needs. Views point into what they were read from.
#pragma once

#include "foundation/base/bytes.h"

#include <array>
#include <optional>
#include <string>

namespace korvane {

inline constexpr size_t kRtspMaxMessage = 4096; // a request, or an answer with its body
inline constexpr size_t kRtspMaxFrame = 4095;
inline constexpr uint8_t kInterleaveMark = '$';

struct RtspAnswer {
    uint32_t status = 0;
    std::optional<uint32_t> sequence;
    std::string_view header; // without the status line
    std::string_view body;
};

struct RtspItem {
    enum class Kind { Incomplete, Malformed, Answer, Request, Frame };

    Kind kind = Kind::Incomplete;
    RtspAnswer answer{};
    uint8_t channel = 0;
    ByteView frame{};
};

// Receive into Room(), Add() the count, and take Next() until it is Incomplete. Room() ends the life of the items.
class RtspReader {
public:
    ByteSpan Room();
    void Add(size_t count) { end_ += count; }
    RtspItem Next();
    // Whether the beginning of an item has come.
    bool HasBytes() const { return begin_ != end_; }

private:
    RtspItem NextFrame(ByteView bytes);
    RtspItem NextMessage(std::string_view text);

    std::array<uint8_t, 16 * kRtspMaxMessage> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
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

struct RtspUrl {
    std::string_view host; // without brackets
    uint16_t port = 0;
};

inline constexpr uint16_t kRtspDefaultPort = 554;

std::optional<RtspUrl> ParseRtspUrl(std::string_view url);
// From the first "/" behind the host; empty when there is none.
std::string_view PathOfUrl(std::string_view url);
// What stands before that path: the scheme, host and port.
std::string_view ServerOfUrl(std::string_view url);
// What the relative control URLs of a description stand on (RFC 2326 C.1.1): the Content-Base of its answer, else its
// Content-Location, else the URL that was described. A base that is no RTSP URL is passed over; a path alone stands on
// the described server.
std::string ContentBaseOf(std::string_view header, std::string_view requestUrl);

} // namespace korvane
