/*
 * Checks the SDP decoder on descriptions written by ffmpeg and GStreamer, on stored answers of a
 * simulated camera, and on texts put together here. Each test parses a description into a
 * TSDPDecoder and then asks the SDPDecoder_Get functions for control URLs, clock rates, codec
 * configurations or addresses. The tests with tables join the answers into one string, in which a
 * medium that was not taken shows as an empty URL and, where rates are listed, a rate of 0.
 * Parsing is expected to succeed as long as something usable is left, so many cases check what was
 * kept and not just the result code.
 */
#include "foundation/base/text.h"
#include "streaming/parsers/rtp_m4a_unpack.h"
#include "streaming/sdp/sdp_decoder.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

// The numbers expected of the real writers come from this clip: two seconds of MPEG-4 video and of
// stereo AAC at 16 kHz.
std::string Clip()
{
    return Generated("described.mp4", "ffmpeg -v error -f lavfi -i testsrc2=s=64x48:d=2 -f lavfi -i sine=r=16000:d=2 "
                                      "-c:v mpeg4 -c:a aac -ac 2 -f mp4 $OUT");
}

// The ASSERTs return from this helper alone, so a test that calls it goes on with its own checks
// after a failure here.
void ExpectTheClipsCodecs(const TSDPDecoder& sdp)
{
    SdpVideoConfig video;
    ASSERT_EQ(SDPDecoder_GetVideoConfig(&sdp, &video), kOk);
    // 000001B0 is the start code of an MPEG-4 visual object sequence, with which the decoder's
    // configuration has to begin.
    EXPECT_TRUE(AsText(video.View()).starts_with(AsText(FromHex("000001B0"))));
    // The MP4 file stores the same configuration as raw bytes, so finding it there shows that the
    // hex digits of the description were decoded without loss.
    EXPECT_NE(ReadText(Clip()).find(AsText(video.View())), std::string::npos);
    uint32_t rate = 0;
    EXPECT_EQ(kOk, SDPDecoder_GetVideoClockRate(&sdp, &rate));
    EXPECT_EQ(rate, 90000u);

    SdpAacConfig aac;
    ASSERT_EQ(SDPDecoder_GetAACConfig(&sdp, &aac), kOk);
    // In bits 1410 is 00010 1000 0010 000: object type 2 (AAC-LC), frequency index 8 (16000 Hz),
    // two channels. Further digits may follow and are not compared.
    EXPECT_EQ(aac.config.substr(0, 4), "1410");
    EXPECT_EQ(aac.lengths, kAacHbrLengths);
    EXPECT_EQ(std::pair(aac.clockRate, aac.channels), std::pair(16000u, 2u));
    SdpAmrConfig amr;
    EXPECT_EQ(SDPDecoder_GetAMRConfig(&sdp, &amr), kSdpNoAmr);
}

TEST(Sdp, ReadsWhatFfmpegWrites)
{
    // Two outputs in one command give one description with both media. The video URL is quoted
    // because the shell would take its question mark for a pattern.
    Output("ffmpeg -v error -i " + Clip() +
           " -sdp_file clip.sdp -t 0.1 -map v -c copy -f rtp 'rtp://239.1.2.3:6000?ttl=3'"
           " -t 0.1 -map a -c copy -f rtp rtp://127.0.0.1:6002");
    TSDPDecoder sdp;
    ASSERT_EQ(SDPDecoder_Parse("clip.sdp", &sdp, SdpSource::File), kOk);
    ExpectTheClipsCodecs(sdp);
    SdpMulticast ends;
    ASSERT_EQ(SDPDecoder_GetMulticast(&sdp, &ends), kOk);
    EXPECT_EQ(std::tuple(ends.video.address, ends.video.port, ends.video.ttl), std::tuple(0xEF010203u, 6000, 3));
    EXPECT_EQ(std::tuple(ends.audio.address, ends.audio.port), std::tuple(0x7F000001u, 6002));
    // Read as text, the file's name is itself the description, and it holds no SDP line.
    EXPECT_NE(SDPDecoder_Parse("clip.sdp", &sdp, SdpSource::Text), kOk);
}

TEST(Sdp, ReadsWhatGStreamersServerWrites)
{
    // GStreamer's RTSP server finds the payloaders by the names pay0 and pay1, and numbers its
    // streams after them.
    const std::string pipeline = "( filesrc location=" + Clip() +
                                 " ! qtdemux name=d d.video_0 ! queue ! rtpmp4vpay "
                                 "name=pay0 pt=96 d.audio_0 ! queue ! rtpmp4gpay name=pay1 pt=97 )";
    const std::string text = Output("/usr/bin/python3 " + Quoted(SourcePath("tests/streaming/parsers/describe.py")) +
                                    " " + Quoted(pipeline));
    TSDPDecoder sdp;
    ASSERT_EQ(SDPDecoder_Parse(text, &sdp), kOk) << text;
    ExpectTheClipsCodecs(sdp);
    std::string video, audio;
    ASSERT_EQ(SDPDecoder_GetControlURLs(&sdp, &video, &audio), kOk);
    EXPECT_EQ(video + " " + audio, "stream=0 stream=1");
    EXPECT_TRUE(sdp.hasSessionControl);
    // The tolerance is needed because the sound ends on a whole AAC frame, not exactly at 2 s.
    EXPECT_NEAR(sdp.range.end, 2, 0.2);
    SdpMulticast ends;
    // A description served over RTSP leaves the ports to SETUP, so there is no address to listen
    // on.
    EXPECT_EQ(SDPDecoder_GetMulticast(&sdp, &ends), kSdpNoMediaPort);
}

TEST(Sdp, KeepsTheFirstSectionOfEachKindAndSkipsTheRest)
{
    std::string unknownAttributes;
    for (int index = 0; index < 20; ++index)
        unknownAttributes += "a=x-quirk:1\n";
    // This is the longest control URL that is still accepted; one character more is refused in the
    // test of the fault codes below.
    const std::string longUrl(kSdpMaxControlUrl, 'u');
    TSDPDecoder sdp;
    ASSERT_EQ(SDPDecoder_Parse(
                  "v=0\ns=\ni=" + std::string(500, 'i') +
                      "\na=range:npt=now-\na=sendrecv\n"
                      "m=text 9 RTP/AVP 98\na=control:text\nc=IN IP4 10.0.0.1\n"
                      "m=audio 7000/2 RTP/AVP 0 97\n" +
                      unknownAttributes +
                      "a=rtpmap:97 amr/8000\na=fmtp:97 foo=bar; Octet-Align=1\na=inactive\na=control:" + longUrl +
                      "\nm=application 0 udp wb\nb=AS:1\nc=IN\n"
                      "m=video 0 RTP/AVP 96\na=fmtp:96 config=00a1B;x=1\na=range:npt=1.5-0:01:02.25\na=control:v\n"
                      "m=video 9 RTP/AVP 26\na=control:second\na=fmtp:26 config=FF",
                  &sdp),
              kOk);
    std::string video, audio;
    EXPECT_EQ(SDPDecoder_GetControlURLs(&sdp, &video, &audio), kOk);
    EXPECT_EQ(video + audio, "v" + longUrl);
    // The last two arguments limit the lengths of the two URLs. The video's "v" would fit into 10,
    // the long audio URL does not.
    EXPECT_EQ(SDPDecoder_GetControlURLs(&sdp, &video, &audio, 10, 10), kSdpErrTooLong);

    SdpAmrConfig amr;
    EXPECT_EQ(SDPDecoder_GetAMRConfig(&sdp, &amr), kOk);
    // The parameter is found behind an unknown one and in spite of its capital letters.
    EXPECT_TRUE(amr.octetAlign);
    std::vector<SdpFormat> formats;
    IgnoreResult(ListSdpFormats(sdp, SdpSection::Audio, formats));
    ASSERT_EQ(formats.size(), 1u);
    // The line names formats 0 and 97, but only 97 has an rtpmap and is listed. An rtpmap without
    // a channel count means one channel.
    EXPECT_EQ(std::tuple(formats[0].payloadType, formats[0].clockRate, formats[0].channels), std::tuple(97u, 8000u, 1));
    SdpDirection direction{};
    EXPECT_EQ(kOk, SDPDecoder_GetDirection(&sdp, SdpSection::Audio, &direction));
    // The section's own a=inactive wins over the session's a=sendrecv.
    EXPECT_EQ(direction, SdpDirection::Inactive);

    SdpVideoConfig config;
    EXPECT_EQ(kOk, SDPDecoder_GetVideoConfig(&sdp, &config));
    // Of the five digits 00a1B the last has no partner and is dropped, which leaves the bytes 00
    // and A1.
    EXPECT_TRUE(std::ranges::equal(config.View(), FromHex("00A1")));
    SdpRange range;
    EXPECT_EQ(kOk, SDPDecoder_GetRange(&sdp, SdpSection::Video, &range));
    // 0:01:02.25 is 60 + 2.25 seconds. The section's range is taken, not the session's "now-".
    EXPECT_EQ(std::pair(range.start, range.end), std::pair(1.5, 62.25));
    SdpMulticast ends;
    EXPECT_EQ(SDPDecoder_GetMulticast(&sdp, &ends), kOk);
    // One medium with a port is enough for success: the video has port 0. In "7000/2" the part
    // after the slash is a count of ports and not part of the number.
    EXPECT_EQ(std::tuple(ends.video.port, ends.audio.port, ends.audio.address), std::tuple(0, 7000, 0u));
}

// What cameras write beside the media that we play: none of it may cost the picture or the sound.
TEST(Sdp, TakesTheMediaThatItCanUseFromWhateverACameraDescribes)
{
    const std::string session = "v=0\r\no=- 1 1 IN IP4 10.1.1.2\r\ns=Media Presentation\r\nt=0 0\r\n";
    const std::string video = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\na=control:trackID=1\r\n";
    const std::string audio = "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/16000/1\r\na=control:trackID=2\r\n";
    const std::string both = "trackID=1 90000 trackID=2 16000";
    // Each expected string is video URL, video rate, audio URL and audio rate. " 0 trackID=2
    // 16000" therefore means that no video was taken, and "trackID=1 90000  0" that no audio was.
    const std::pair<std::string, std::string> cases[] = {
        {session + video + audio, both},
        // As the simulated camera's styles serve them: media of kinds and forms that we do not know, in another order,
        // behind blanks and tabs, without control URLs, a second medium of a kind, lines that end in a line feed alone,
        // a terminator counted into the length.
        {CameraAnswer("metadata-medium.sdp"), both},
        {CameraAnswer("unreadable-medium.sdp"), both},
        {CameraAnswer("sound-first.sdp"), both},
        {CameraAnswer("control-less-media.sdp"), both},
        {CameraAnswer("second-video.sdp"), both},
        {CameraAnswer("line-feeds.sdp"), both},
        {CameraAnswer("counted-terminator.sdp"), both},
        {CameraAnswer("port-out-of-range.sdp"), both},
        {session + "m=data 0 RTP/AVP 107\r\na=rtpmap:107 vnd.onvif.metadata/90000\r\na=control:trackID=9\r\n" + video +
             "m=text 0 RTP/AVP t140\r\n" + audio,
         "trackID=1 90000 trackID=2 16000"},
        {session + "m=vid\xE9o 0 RTP/AVP 96\r\na=control:x\r\n" + audio, " 0 trackID=2 16000"},
        // Media in another order, behind blanks and tabs, and a second medium of a kind.
        {session + audio + "m=video 0 RTP/AVP 96 \t\r\na=rtpmap:96 MP4V-ES/90000\r\na=control: track1 \r\n" +
             "m=video 0 RTP/AVP 98\r\na=rtpmap:98 H264/90000\r\na=control:track3\r\n",
         "track1 90000 trackID=2 16000"},
        {session + "m=video\t0\tRTP/AVP\t96\r\na=rtpmap:96\tMP4V-ES/90000\r\na=control:t\r\n", "t 90000  0"},
        // A medium that cannot be set up gives way to a later one of its kind, or is passed over.
        {session + video + "m=audio 0 RTP/AVP 0\r\n", "trackID=1 90000  0"},
        {session + "m=video x RTP/AVP 96\r\na=control:x\r\n" + audio, " 0 trackID=2 16000"},
        {session + "m=video 0 RTP/AVP\r\na=control:x\r\nm=audio 0\r\na=control:y\r\n" + video, "trackID=1 90000  0"},
        // Lines in odd places, of unknown types, or unreadable where nothing needs them.
        {"a=rtpmap:96 H264/90000\r\ny=1\r\nc=IN IP4\r\nb=AS\r\n" + video + "t=0 0\r\nc=?\r\nk=prompt\r\n" +
             "a=\r\na=x-dimensions:1280,720\r\na=framerate:25.000000\r\n" + audio +
             "a=fmtp:97 streamtype=5; profile-level-id=15; mode=AAC-hbr; config=1408; SizeLength=13; IndexLength=3; "
             "IndexDeltaLength=3; Profile=1;\r\n",
         "trackID=1 90000 trackID=2 16000"},
        {session + "m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/fast\r\na=control:v\r\n" + video, "trackID=1 90000  0"},
    };
    for (const auto& [text, expected] : cases) {
        TSDPDecoder sdp;
        ASSERT_EQ(SDPDecoder_Parse(text, &sdp), kOk) << text;
        std::string videoUrl, audioUrl;
        uint32_t videoRate = 0, audioRate = 0;
        // A getter may fail where the case lacks its medium. The results are ignored because the
        // empty URLs and zero rates set above then show up in the string.
        IgnoreResult(SDPDecoder_GetControlURLs(&sdp, &videoUrl, &audioUrl));
        IgnoreResult(SDPDecoder_GetVideoClockRate(&sdp, &videoRate));
        IgnoreResult(SDPDecoder_GetAudioClockRate(&sdp, &audioRate));
        EXPECT_EQ(Format("%s %u %s %u", videoUrl.c_str(), videoRate, audioUrl.c_str(), audioRate), expected) << text;
    }
}

// Of several media of a kind, one of a codec that the caller can play; among equals, the first.
TEST(Sdp, PrefersAMediumThatCanBePlayed)
{
    const std::string session = "v=0\r\ns=-\r\nt=0 0\r\n";
    const std::string h264 = "m=video 0 RTP/AVP 98\r\na=rtpmap:98 H264/90000\r\na=control:h264\r\n";
    // Payload types 26 and 8 are fixed by the RTP audio/video profile as JPEG and PCMA, so these
    // sections need no rtpmap to have a codec.
    const std::string jpeg = "m=video 0 RTP/AVP 26\r\na=control:jpeg\r\n";
    const std::string g726 = "m=audio 0 RTP/AVP 100\r\na=rtpmap:100 G726-32/8000\r\na=control:g726\r\n";
    const std::string pcma = "m=audio 0 RTP/AVP 8\r\na=control:pcma\r\n";
    // Type 0 is PCMU at 8000 Hz by the profile, but the rtpmap has priority and makes it 16000.
    const std::string pcmu16k = "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/16000\r\na=control:pcmu16k\r\n";
    const std::string pcmaStereo = "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 PCMA/8000/2\r\na=control:stereo\r\n";
    constexpr CodecSet kWithoutH264 = kSdpAnyCodec.Without(CodecId::H264);
    // `expected` is the video's control URL, a blank and the audio's. Where nothing of a kind is
    // playable the first one stays: h264 is still given although the caller's set is without it,
    // and g726 comes before a pcma that the caller has ruled out.
    const struct {
        std::string text;
        CodecSet playable;
        std::string expected;
    } cases[] = {
        {CameraAnswer("other-codecs-first.sdp"), kWithoutH264, "trackID=1 trackID=2"},
        {CameraAnswer("other-codecs-first.sdp"), kSdpAnyCodec, "trackID=5 trackID=2"},
        {session + h264 + jpeg + g726 + pcma, kWithoutH264, "jpeg pcma"},
        {session + h264 + jpeg + pcma, kSdpAnyCodec, "h264 pcma"},
        {session + h264 + g726, kWithoutH264, "h264 g726"},
        {session + g726 + pcma, kSdpAnyCodec.Without(CodecId::G711A), " g726"},
        // G.711 is played at 8 kHz in one channel, and at no other rate or count.
        {session + pcmu16k + pcmaStereo + pcma, kSdpAnyCodec, " pcma"},
        {session + pcmu16k + pcmaStereo, kSdpAnyCodec, " pcmu16k"},
    };
    for (const auto& [text, playable, expected] : cases) {
        TSDPDecoder sdp;
        ASSERT_EQ(SDPDecoder_ParseText(text, &sdp, playable), kOk) << text;
        std::string video, audio;
        IgnoreResult(SDPDecoder_GetControlURLs(&sdp, &video, &audio));
        EXPECT_EQ(video + " " + audio, expected) << text;
    }
    // The codec is that of the m= line's first format, whatever else the section maps; a camera that maps another
    // type than it names is taken at its rtpmap.
    const std::pair<std::string, CodecId> firstFormats[] = {
        {"m=audio 0 RTP/AVP 0 101\r\na=rtpmap:101 telephone-event/8000\r\n", CodecId::G711U},
        {"m=audio 0 RTP/AVP 8 97\r\na=rtpmap:97 G726-32/8000\r\n", CodecId::G711A},
        {"m=audio 0 RTP/AVP 97 0\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:97 G726-32/8000\r\n", CodecId::None},
        {"m=audio 0 RTP/AVP 96\r\na=rtpmap:97 PCMA/8000\r\n", CodecId::G711A},
    };
    // In the third case type 0 is mapped earlier in the text, yet 97 leads the m= line. Its
    // G726-32 has no CodecId among those known here, so the result is None and not G711U.
    for (const auto& [section, codec] : firstFormats) {
        TSDPDecoder sdp;
        ASSERT_EQ(SDPDecoder_ParseText(session + section + "a=control:a\r\n", &sdp), kOk) << section;
        EXPECT_EQ(sdp.audio.codec, std::optional{codec}) << section;
    }
    TSDPDecoder sdp;
    ASSERT_EQ(SDPDecoder_ParseText(CameraAnswer("port-out-of-range.sdp"), &sdp), kOk);
    // A port that no socket could have does not make parsing fail; it stays in the section as a
    // negative number, and the multicast getter then counts it as none.
    EXPECT_EQ(sdp.video.port, -1353744643);
    SdpMulticast ends;
    EXPECT_EQ(SDPDecoder_GetMulticast(&sdp, &ends), kSdpNoMediaPort);
}

// A format line that cannot be read costs its own medium and no other; many formats do not hide the control line.
TEST(Sdp, AnUnreadableSectionCostsItsMediumAlone)
{
    const std::string session = "v=0\r\ns=-\r\nt=0 0\r\n";
    const std::string video = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\na=control:trackID=1\r\n";
    // The parameter "crc=" has no value, which makes the whole format line unreadable.
    const std::string amr = "m=audio 0 RTP/AVP 98\r\na=rtpmap:98 AMR/8000\r\na=fmtp:98 octet-align=1;crc=;\r\n"
                            "a=control:trackID=2\r\n";
    // The lines around this one add 91 characters, so the description stays 109 below kSdpMaxText
    // and must be read to its end, where the video is.
    const std::string large = std::string(kSdpMaxText - 200, 'i');
    const std::pair<std::string, std::string> cases[] = {
        {session + video + amr, "trackID=1 "},
        {session + amr + video, "trackID=1 "},
        {CameraAnswer("large-description.sdp"), "trackID=1 trackID=2"},
        {session + "i=" + large + "\r\n" + video, "trackID=1 "},
        {session + amr + "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:trackID=3\r\n", " trackID=3"},
    };
    for (const auto& [text, expected] : cases) {
        TSDPDecoder sdp;
        // Some of these texts are nearly as long as the limit, so messages show only their start.
        ASSERT_EQ(SDPDecoder_Parse(text, &sdp), kOk) << text.substr(0, 300);
        std::string videoUrl, audioUrl;
        IgnoreResult(SDPDecoder_GetControlURLs(&sdp, &videoUrl, &audioUrl));
        EXPECT_EQ(videoUrl + " " + audioUrl, expected) << text.substr(0, 300);
    }
    TSDPDecoder sdp;
    // With no other medium to fall back on, the fault of the unreadable one becomes the result of
    // the parse.
    EXPECT_EQ(SDPDecoder_Parse(session + amr, &sdp), ResultCode(0x80010189));
    EXPECT_EQ(SDPDecoder_Parse(session + "i=" + std::string(kSdpMaxText, 'i'), &sdp), kSdpErrTooLong);
}

// RFC 4566 ends lines with CRLF; cameras also end them with a line feed or a carriage return alone.
TEST(Sdp, TakesLinesHoweverTheyEnd)
{
    const std::string text = CameraAnswer("line-feeds.sdp");
    // With "\n\r" an empty line stands between any two lines, and it must not end the description.
    for (const std::string_view end : {"\r\n", "\n", "\r", "\n\r"}) {
        std::string lines;
        // The stored text ends its lines in a line feed alone, so replacing that one character is
        // enough to produce every form.
        for (const char c : text)
            lines += c == '\n' ? std::string{end} : std::string(1, c);
        TSDPDecoder sdp;
        ASSERT_EQ(SDPDecoder_Parse(lines, &sdp), kOk) << lines;
        std::string videoUrl, audioUrl;
        uint32_t audioRate = 0;
        IgnoreResult(SDPDecoder_GetControlURLs(&sdp, &videoUrl, &audioUrl));
        IgnoreResult(SDPDecoder_GetAudioClockRate(&sdp, &audioRate));
        EXPECT_EQ(Format("%s %s %u", videoUrl.c_str(), audioUrl.c_str(), audioRate), "trackID=1 trackID=2 16000")
            << lines;
    }
}

TEST(Sdp, EachFaultHasItsCodeAndAnUnusableConfigurationIsNone)
{
    const std::string video = "m=video 0 RTP/AVP 96\r\n";
    // A code of 0 means that the description is accepted. The first two cases stand on either side
    // of the limit: "s=" and kSdpMaxText - 2 characters fill it exactly. Faults in a section
    // surface here because it is the only one. Texts with zero bytes are built with an explicit
    // length, 37 and 19, as they would otherwise end at the first zero. The \001 is octal because
    // a hex escape would take the "a" behind it as another digit. Zeros at the very end are
    // accepted, one inside a line is not.
    const std::pair<std::string, uint32_t> cases[] = {
        {"s=" + std::string(kSdpMaxText - 2, 's'), 0},
        {"s=" + std::string(kSdpMaxText - 1, 's'), 0x80010006},
        {"w=1", 0},
        {"<html>", 0x80010101},
        {"c=IN IP4", 0},
        {video + "a=control:" + std::string(kSdpMaxControlUrl + 1, 'u'), 0x80010158},
        {video + "a=rtpmap:96 MP4V-ES/fast", 0x80010162},
        {"m=audio 0 RTP/AVP 97\r\na=fmtp:97 SizeLength=", 0x80010175},
        {video + "a=fmtp:96 profile-level-id=1", 0},
        {video + "a=fmtp:96 config=00XY", 0},
        {video + "a=fmtp:96 config=" + std::string(202, '0'), 0},
        // Bytes that are no text: damage that may hide a section, or the line that names its control URL.
        {"s=a\tb\r\n" + video, 0},
        {"t=0 0\r\x7Fm=video 0 RTP/AVP 96", 0x80010101},
        {video + "a=rtpmap:96 MP4V-ES/90000\r\001a=control:trackID=1", 0x80010101},
        {video + std::string{"a=control:tr\0ck\r\nm=audio 0 RTP/AVP 97", 37}, 0x80010101},
        {video + std::string{"a=control:track\r\n\0\0", 19}, 0},
    };
    for (const auto& [text, code] : cases) {
        TSDPDecoder sdp;
        EXPECT_EQ(SDPDecoder_Parse(text, &sdp), ResultCode(code)) << text;
        SdpVideoConfig config;
        IgnoreResult(SDPDecoder_GetVideoConfig(&sdp, &config));
        // This holds for accepted descriptions too: XY are no hex digits, and 202 digits, which
        // make 101 bytes, give no configuration either, rather than a shortened one.
        EXPECT_EQ(config.length, 0u) << text;
    }
}

} // namespace
} // namespace korvane::test
