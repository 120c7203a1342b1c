/*
 * Runs the Python RTSP server, or a relay in front of it, as a process of its own and reads back
 * what the server plays and was asked. A server's constructor makes the clip, names the log after
 * the port and then composes one shell command from both, so the clip exists before the process
 * starts. Packets cuts the expected bytes out of that clip, and Count searches the log that the
 * process was told to write.
 */
#include "support/rtsp/rtsp_server.h"

#include "foundation/base/text.h"

namespace korvane::test {
namespace {

std::string MakeClip(const RtspServerOptions& options)
{
    // The key frame distance equals the frame rate, so at 10 fps each tenth picture is one, and
    // the huge scene threshold keeps the encoder from adding more. The quality stays unquoted
    // because it can hold several arguments.
    return Generated("clip.mp4", Format("ffmpeg -v error -f lavfi -i %s,fps=%d -f lavfi -i sine=440:r=16000 -t %d "
                                        "-c:v mpeg4 -threads 1 -g %d -sc_threshold 1000000000 %s -c:a aac "
                                        "-aac_coder fast -b:a 24k -use_editlist 0 -f mp4 $OUT",
                                        Quoted(options.source).c_str(), options.fps, options.seconds, options.fps,
                                        options.quality.c_str()));
}

// The server's own MPEG-4 encoder gives broken time stamps, so video always comes from the file. A live source beside
// it makes the whole stream live.
std::string Pipeline(const RtspServerOptions& options, const std::string& clip)
{
    const auto payloader = [&](const char* element, int index) {
        // GStreamer's RTSP server finds its streams by the names pay0, pay1 and so on, without
        // gaps. Their payload types become 96 and 97.
        return Format(" ! queue ! %s name=pay%d pt=%d %s ", element, index, 96 + index, options.payloader.c_str());
    };
    std::string pipeline = "filesrc location=\"" + clip + "\" ! qtdemux name=clip clip.video_0";
    // Without a limit in time, several small pictures would share one packet and one time stamp.
    pipeline += payloader("rtpmp4vpay max-ptime=1000000", 0);
    const std::string tone = "audiotestsrc is-live=true freq=440 ! audio/x-raw,channels=1,rate=8000";
    if (options.audio == RtspAudio::Aac)
        pipeline += "clip.audio_0" + payloader("rtpmp4gpay", 1);
    // AMR is encoded from the live tone itself. Otherwise the tone goes unheard into a fakesink,
    // and a recording leaves it out so that nothing makes the stream live.
    if (options.audio == RtspAudio::Amr)
        pipeline += tone + " ! amrnbenc" + payloader("rtpamrpay", 1);
    else if (!options.recording)
        pipeline += tone + " ! fakesink async=false";
    return pipeline;
}

std::string CommandLine(const RtspServerOptions& options, uint16_t port, const std::string& clip,
                        const std::string& logPath)
{
    return Format("exec /usr/bin/python3 %s --address %s --port %u --log %s --timeout %d %s%s%s %s",
                  Quoted(SourcePath("tests/support/rtsp/rtsp_server.py")).c_str(), options.address.c_str(), port,
                  Quoted(logPath).c_str(), options.sessionTimeoutSeconds, options.login.empty() ? "" : "--login ",
                  options.login.c_str(), options.udpOnly ? " --udp-only" : "", Quoted(Pipeline(options, clip)).c_str());
}

} // namespace

RtspServer::RtspServer(const RtspServerOptions& options, uint16_t port)
    : port_{port},
      clip_{MakeClip(options)},
      logPath_{ScratchPath(Format("rtsp-%u.log", port))},
      peer_{CommandLine(options, port, clip_, logPath_), port}
{}

std::string RtspServer::Url() const
{
    return Format("rtsp://127.0.0.1:%u%s", port_, kRtspPath);
}

std::vector<Bytes> RtspServer::Packets(char kind) const
{
    const Bytes file = ReadBytes(clip_);
    const std::string list = ReadText(
        Generated("packets.csv", Format("ffprobe -v error -select_streams %c -show_entries packet=size,pos -of csv=p=0 "
                                        "%s >$OUT",
                                        kind, Quoted(clip_).c_str())));
    std::vector<Bytes> packets;
    for (std::string_view rest = list; !rest.empty();) {
        std::string_view line = TakeLine(rest);
        const int size = LeadingNumber(TakeUntil(line, ','));
        // A line "120,4096" stands for the bytes from 4096 up to 4216 of the file.
        const auto begin = file.begin() + LeadingNumber(line);
        if (size != 0)
            packets.emplace_back(begin, begin + size);
    }
    return packets;
}

size_t RtspServer::Count(std::string_view method) const
{
    const std::string log = ReadText(logPath_);
    size_t count = 0;
    for (std::string_view rest = log; !rest.empty();)
        count += TakeLine(rest) == method;
    return count;
}

RtspRelay::RtspRelay(const RtspServer& server, const std::string& options)
    : peer_{Format("exec /usr/bin/python3 %s --port %u --server-port %u %s",
                   Quoted(SourcePath("tests/support/rtsp/rtsp_relay.py")).c_str(), port_, server.Port(),
                   options.c_str()),
            port_}
{}

} // namespace korvane::test
