#include "system/whole/source.h"

#include "foundation/base/text.h"

#include <cstring>
#include <future>

namespace korvane::test {
namespace {

constexpr int kFps = 5;

template <typename Enum>
const char* Pick(Enum index, std::initializer_list<const char*> texts)
{
    return texts.begin()[static_cast<size_t>(index)];
}

std::string FilterOf(Scene scene)
{
    return Format("smptebars=s=%ldx%ld:r=%d%s", kSceneSize.cx, kSceneSize.cy, kFps,
                  scene == Scene::Bars ? "" : ",hflip,vflip");
}

std::string Encoded(Scene scene, const std::string& name, const char* encoder)
{
    return Generated(name, Format("ffmpeg -v error -f lavfi -i %s -frames:v %d -q:v 3 %s $OUT", FilterOf(scene).c_str(),
                                  kFps, encoder));
}

std::string Vector(const std::string& name)
{
    return Quoted(SourcePath("tests/codecs/audio/vectors/" + name));
}

// Speech loops every second, so that no listener waits long for a given part of it.
std::string SoundFile(Sound sound)
{
    switch (sound) {
    case Sound::G729: return Generated("second.g729", "head -c 1000 " + Vector("g729a.bit") + " >$OUT");
    case Sound::G7221: return Generated("second.g7221", "head -c 3000 " + Vector("g7221-24k.bit") + " >$OUT");
    default: return Generated("tone.aac", "ffmpeg -v error -f lavfi -i sine=440:r=16000:d=3.2 -b:a 32k -f adts $OUT");
    }
}

// An AVI file has the caption over the top of its pictures.
Picture BelowCaption(const Picture& picture)
{
    return picture.Cropped({0, picture.height / 6, picture.width, picture.height});
}

} // namespace

std::string Source::Name() const
{
    const std::string transport = Pick(protocol, {"", "udp", "tcp", "http", "multicast"});
    const std::string heard = Pick(sound, {"silent", "g729", "g7221", "aac", "amr"});
    if (server == Server::StandardRtsp)
        return "rtsp_" + heard + "_" + transport;
    return Format("%s_%s_%s_%s", Pick(server, {"2k", "3k", "456k", "7k", "7k_dual"}), transport.c_str(),
                  Pick(video, {"jpeg", "polled", "h263", "mpeg4"}), heard.c_str());
}

bool Shows(const Picture& picture, Scene scene)
{
    constexpr double kCodingError = 12;
    const auto drawn = [](Scene which) {
        return BelowCaption(Picture::OfFile(Encoded(which, "scene.avi", "-c:v rawvideo -pix_fmt bgr24 -f avi")));
    };
    static const Picture bars = drawn(Scene::Bars), upsideDown = drawn(Scene::UpsideDown);
    return BelowCaption(picture).DifferenceFrom(scene == Scene::Bars ? bars : upsideDown) < kCodingError;
}

bool ComesToShow(ControlHost& host, Scene scene)
{
    // Grabbing without a pause would keep the controls' events waiting.
    return PumpUntil([&] { return PumpFor(50ms), Shows(host.GrabVideo(), scene); });
}

std::vector<int16_t> SamplesOf(Sound sound)
{
    const std::string input = sound == Sound::G729    ? "-f s16le -ar 8000 -i " + Vector("g729a.pcm")
                              : sound == Sound::G7221 ? "-f s16le -ar 16000 -i " + Vector("g7221-24k.pcm")
                                                      : "-f lavfi -i sine=440";
    const Bytes bytes = ReadBytes(Generated("heard.pcm", "ffmpeg -v error " + input + " -t 4 -ar 8000 -f s16le $OUT"));
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), 2 * samples.size());
    return samples;
}

std::string SourceCamera::Options(Scene scene) const
{
    const std::string common = Format("--size %ldx%ld --fps %d --clip %d --source %s --family ", kSceneSize.cx,
                                      kSceneSize.cy, kFps, kFps, FilterOf(scene).c_str());
    const bool jpeg = source_.video != Video::Mpeg4;
    switch (source_.server) {
    case Server::K3:
        return common + Format("3k --brevant-port %u --brevant-codec %s --brevant-audio %s", controlPort_,
                               source_.sound == Sound::G7221 ? "g7221" : "g729",
                               SoundFile(source_.sound == Sound::G7221 ? Sound::G7221 : Sound::G729).c_str());
    case Server::K456: {
        const std::string clip = jpeg ? Encoded(scene, "scene.mjpeg", "-pix_fmt yuvj420p -f mjpeg")
                                      : Encoded(scene, "scene.m4v", "-c:v mpeg4 -f m4v");
        return common + Format("456k --tmx-codec %s --tmx-video %s --tmx-audio %s%s", jpeg ? "jpeg" : "mp4v",
                               clip.c_str(), SoundFile(source_.sound).c_str(),
                               jpeg && source_.protocol == eProtHTTP ? " --tmx-tunnel" : "");
    }
    case Server::K7: return common + Format("7k --serve-rtsp --rtsp-port %u", controlPort_);
    case Server::K7DualStream:
        return common + Format("7k --no-sysinfo --rtsp-port %u%s", controlPort_, jpeg ? "" : " --serve-rtsp");
    default: return common + "2k";
    }
}

void SourceCamera::Start(Scene scene)
{
    if (source_.server != Server::StandardRtsp) {
        simulated_.emplace(Options(scene), port_);
        return;
    }
    standard_.emplace(RtspServerOptions{.audio = source_.sound == Sound::Amr ? RtspAudio::Amr : RtspAudio::Aac,
                                        .source = FilterOf(scene),
                                        .fps = kFps},
                      port_);
}

void SourceCamera::Stop()
{
    simulated_.reset();
    standard_.reset();
}

void SourceCamera::Signal(const std::string& name)
{
    (simulated_ ? simulated_->Process() : standard_.value().Process()).Signal(name);
}

void SourceCamera::Configure(ControlHost& host) const
{
    if (source_.server == Server::StandardRtsp) {
        host.Put("DarwinConnection", true);
        host.Put("Url", Format("rtsp://127.0.0.1:%u%s", port_, kRtspPath));
    } else {
        host.Put("AutoServerModelType", true);
        host.Put("RemoteIPAddr", "127.0.0.1");
    }
    host.Put("HttpPort", port_);
    host.Put("ConnectionProtocol", source_.protocol);
    if (source_.server == Server::K7DualStream && source_.video == Video::Jpeg)
        host.Put("ViewStream", eStream2);
    if (source_.video == Video::PolledJpeg) {
        host.Put("ServerModelType", esrv2KServer);
        host.Put("StreamingOption", eStOpSingleJpeg);
        host.Put("JpegURL", Format("http://127.0.0.1:%u/snapshot.jpg", port_));
        host.Put("JpegSecsPerFrame", 1);
    }
}

void Beside(const std::function<void()>& work)
{
    std::future<void> done = std::async(std::launch::async, work);
    while (!PumpUntil([&] { return done.wait_for(0s) == std::future_status::ready; })) {
    }
    done.get();
}

} // namespace korvane::test
