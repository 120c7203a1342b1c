// The words in which the control, the stream manager, the streaming client and the families describe a stream.
#pragma once

#include <cstdint>

namespace korvane {

enum class ServerFamily : uint32_t {
    Unknown = 0,
    Server2K = 1,
    Server3KVideoOnly = 2,
    Server3K = 3,
    Server456K = 4,
    Server7K = 5,
};

enum class StreamProtocol : uint32_t {
    Http = 0,
    Tcp = 1,
    Udp = 2,
    Multicast = 3,     // described by an SDP that is fetched over HTTP
    RtspMulticast = 4, // negotiated by RTSP
};

enum class MediaKind : uint32_t { Audio = 1, Video = 2 };

// Bits of a media mask. The type library's EMediaType has the first two the other way round.
inline constexpr uint32_t kMediaAudio = 1;
inline constexpr uint32_t kMediaVideo = 2;
inline constexpr uint32_t kMediaBoth = kMediaAudio | kMediaVideo;
inline constexpr uint32_t kMediaTalk = 4;

// In front of the DataPacket in every talk packet: length, sequence number, type and fragment flags.
inline constexpr uint32_t kTalkPacketHeaderSize = 5;

enum class ServerAudioMode : uint32_t {
    NotGiven = 0,
    FullDuplex = 1,
    HalfDuplex = 2,
    TalkOnly = 3,
    ListenOnly = 4,
    Disabled = 5,
};

} // namespace korvane
