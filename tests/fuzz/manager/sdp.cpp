#include "streaming/sdp/sdp_decoder.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TSDPDecoder sdp;
    IgnoreResult(SDPDecoder_Parse(AsText({data, size}), &sdp));

    std::string videoUrl, audioUrl;
    IgnoreResult(SDPDecoder_GetControlURLs(&sdp, &videoUrl, &audioUrl));
    std::vector<SdpFormat> formats;
    IgnoreResult(SDPDecoder_GetAudioFormats(&sdp, &formats));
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
