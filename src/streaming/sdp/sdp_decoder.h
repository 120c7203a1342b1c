// Reads a session description (RFC 4566) and answers questions about the first video and the first audio section that
// can be set up, preferring one whose codec the caller can play; the other media that it describes are passed over.
//
// A decoder belongs to one thread at a time. It is a plain value: keep one as a member, or get one from
// SDPDecoder_Initial. Each known attribute line of a section fills the next of its slots, and the accessors put the
// slots together. They return kFailed for a null argument.
//
// A section with a line that cannot be read is passed over as one that we cannot use: it costs its medium alone. The
// parse fails with that line's code only when no medium is left.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/base/result.h"
#include "foundation/packet/codec_id.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

inline constexpr uint32_t kSDPDecoderVersion = 0xD000002;
// As large as an RTSP answer may be.
inline constexpr size_t kSdpMaxText = 64 * 1024;
inline constexpr size_t kSdpMaxControlUrl = 1024;
// Every codec that has an identifier: what the caller can play, when it does not say.
inline constexpr CodecSet kSdpAnyCodec = CodecSet::All();

// A line whose fields cannot be read gives a code of its own from 0x80010101 up.
inline constexpr Result kSdpErrBadMode = ResultCode(0x80010001);
inline constexpr Result kSdpErrNoFileAndNoText = ResultCode(0x80010002);
inline constexpr Result kSdpErrOutOfMemory = ResultCode(0x80010003);
inline constexpr Result kSdpErrUnknownLineType = ResultCode(0x80010004);
inline constexpr Result kSdpErrNullArgument = ResultCode(0x80010005);
inline constexpr Result kSdpErrTooLong = ResultCode(0x80010006);
inline constexpr Result kSdpErrBadVersion = ResultCode(0x80010007);
// "Not there". These have no high bit: compare with kOk, not with Failed().
inline constexpr Result kSdpNoAac{0x70010006};
inline constexpr Result kSdpNoAmr{0x70010007};
inline constexpr Result kSdpNoMediaPort{0x70010009};

enum class SdpSource { File = 1, Text = 2 }; // what a peer sent is always Text
enum class SdpSection : uint32_t { Session = 0, Video = 1, Audio = 2 };
enum class SdpDirection : uint32_t { NotGiven = 0, RecvOnly = 1, SendRecv = 2, SendOnly = 3, Inactive = 4 };

struct SdpRange {
    double start = 0; // seconds
    double end = 0;   // 0 when open
};

struct SdpFormat {
    uint32_t payloadType = 0;
    std::string encoding;
    uint32_t clockRate = 0;
    uint16_t channels = 0; // audio only
};

struct SdpVideoConfig {
    std::array<uint8_t, 100> bytes{};
    uint32_t length = 0;

    ByteView View() const { return ByteView{bytes}.first(length); }
};

// The lengths in bits of the fields of an RFC 3640 access-unit header.
struct AuHeaderLengths {
    uint16_t size = 0;
    uint16_t index = 0;
    uint16_t indexDelta = 0;
    uint16_t ctsDelta = 0;
    uint16_t dtsDelta = 0;

    bool operator==(const AuHeaderLengths&) const = default;
};

struct SdpAacConfig {
    std::string config; // hexadecimal
    AuHeaderLengths lengths;
    uint32_t clockRate = 0;
    uint32_t channels = 0;
};

struct SdpAmrConfig {
    uint32_t clockRate = 0; // left for the caller to fill
    bool octetAlign = false;
    bool crc = false;
    bool robustSorting = false;
    uint32_t decodeBuffer = 0;

    bool operator==(const SdpAmrConfig&) const = default;
};

struct SdpEndpoint {
    uint32_t address = 0; // IPv4 as a number, as SocketAddress::Ipv4 takes it; 0 when there is none
    uint16_t port = 0;
    uint16_t ttl = 0;
};

struct SdpMulticast {
    SdpEndpoint video;
    SdpEndpoint audio;
};

struct SdpConnection {
    std::string address;
    uint16_t ttl = 0;
};

struct SdpSlot {
    SdpFormat format;
    std::string mode;
    std::string config;
    AuHeaderLengths lengths;
    SdpAmrConfig amr;
    std::string controlUrl;
    SdpRange range;
    SdpDirection direction = SdpDirection::NotGiven;
};

struct SdpMedia {
    bool present = false;
    // As written. Cameras write numbers outside 0-65535 where nobody reads them: a unicast stream takes its ports from
    // the SETUP answer.
    int32_t port = 0;
    std::string transport;
    // Of its first format, by name or static payload type: CodecId::None for a codec that we know of but have not;
    // nothing when the format is not one that we know.
    std::optional<CodecId> codec;
    std::vector<uint32_t> payloadTypes; // of the m= line
    SdpConnection connection;
    std::vector<SdpSlot> slots;

    // The port to receive on, 0 when the number is none.
    uint16_t UdpPort() const { return port > 0 && port <= UINT16_MAX ? static_cast<uint16_t>(port) : 0; }
};

struct TSDPDecoder {
    SdpConnection connection;
    SdpRange range;
    SdpDirection direction = SdpDirection::NotGiven;
    bool hasSessionControl = false;
    std::string sessionControl; // the value of a session-level a=control: the aggregate URL, maybe relative, or "*"
    std::string sessionId;      // a=x-session-id
    SdpMedia video;
    SdpMedia audio;
};
using HSDPDecoder = TSDPDecoder*;

Result SDPDecoder_Initial(HSDPDecoder* decoder, uint32_t version);
Result SDPDecoder_Reset(HSDPDecoder decoder);
Result SDPDecoder_Release(HSDPDecoder* decoder);

// After a failure the decoder is partly filled.
Result SDPDecoder_Parse(std::string_view argument, HSDPDecoder decoder, SdpSource source = SdpSource::Text);
// An argument that names no file is taken as the text.
Result SDPDecoder_ParseFile(std::string_view argument, HSDPDecoder decoder);
// Of several sections of a kind, one whose codec is known and not among `playableCodecs` is kept only when no other
// can be set up.
Result SDPDecoder_ParseText(std::string_view text, HSDPDecoder decoder, CodecSet playableCodecs = kSdpAnyCodec);

Result SDPDecoder_GetSessionControl(const TSDPDecoder* decoder, bool* present);
// The rtpmap lines of the video or audio section, at most five. A static payload type without one shows in
// SdpMedia::payloadTypes only.
Result ListSdpFormats(const TSDPDecoder& decoder, SdpSection section, std::vector<SdpFormat>& formats);
Result SDPDecoder_GetVideoFormats(const TSDPDecoder* decoder, std::vector<SdpFormat>* formats);
Result SDPDecoder_GetAudioFormats(const TSDPDecoder* decoder, std::vector<SdpFormat>* formats);
Result SDPDecoder_GetControlURLs(const TSDPDecoder* decoder, std::string* video, std::string* audio,
                                 size_t videoLimit = kSdpMaxControlUrl, size_t audioLimit = kSdpMaxControlUrl);
// A media section without a range or a direction of its own leaves the output alone.
Result SDPDecoder_GetRange(const TSDPDecoder* decoder, SdpSection section, SdpRange* range);
Result SDPDecoder_GetSessionRange(const TSDPDecoder* decoder, SdpRange* range);
Result SDPDecoder_GetDirection(const TSDPDecoder* decoder, SdpSection section, SdpDirection* direction);
Result SDPDecoder_GetVideoClockRate(const TSDPDecoder* decoder, uint32_t* rate);
Result SDPDecoder_GetAudioClockRate(const TSDPDecoder* decoder, uint32_t* rate);
// A configuration that is not hexadecimal or does not fit counts as none: the length is 0.
Result SDPDecoder_GetVideoConfig(const TSDPDecoder* decoder, SdpVideoConfig* config);
Result SDPDecoder_GetAACConfig(const TSDPDecoder* decoder, SdpAacConfig* config);
Result SDPDecoder_GetAMRConfig(const TSDPDecoder* decoder, SdpAmrConfig* config);
// Address, port and TTL of each medium that has a port; it serves unicast answers too.
Result SDPDecoder_GetMulticast(const TSDPDecoder* decoder, SdpMulticast* endpoints);

} // namespace korvane
