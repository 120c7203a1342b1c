/*
 * Decodes the input as a session description, then queries the result for URLs, formats, range,
 * codec settings and multicast endpoints, even if decoding failed, so the queries must cope with a
 * partly filled decoder.
 */
#include "streaming/sdp/sdp_decoder.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte chooses what may be played, as an RTSP session's owner does.
    const CodecSet playable =
        size > 0 && data[0] & 1 ? kSdpAnyCodec.Without(CodecId::H264 | CodecId::G711A) : kSdpAnyCodec;
    TSDPDecoder sdp;
    // The choosing byte stays in the text, so a description that begins with "v" (0x76, even) is
    // decoded with the full codec set.
    IgnoreResult(SDPDecoder_ParseText(AsText({data, size}), &sdp, playable));

    std::string videoUrl, audioUrl;
    IgnoreResult(SDPDecoder_GetControlURLs(&sdp, &videoUrl, &audioUrl));
    std::vector<SdpFormat> formats;
    IgnoreResult(ListSdpFormats(sdp, SdpSection::Audio, formats));
    SdpRange range;
    IgnoreResult(SDPDecoder_GetRange(&sdp, SdpSection::Video, &range));
    SdpVideoConfig video;
    IgnoreResult(SDPDecoder_GetVideoConfig(&sdp, &video));
    SdpAacConfig aac;
    IgnoreResult(SDPDecoder_GetAACConfig(&sdp, &aac));
    SdpAmrConfig amr;
    IgnoreResult(SDPDecoder_GetAMRConfig(&sdp, &amr));
    SdpMulticast endpoints;
    IgnoreResult(SDPDecoder_GetMulticast(&sdp, &endpoints));
    return 0;
}
