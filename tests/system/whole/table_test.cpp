// The registered control with every family, transport and codec that go together: the picture on the screen, the sound
// at the sound server, snapshots and all three recorders, before and after a restart of the camera.
#include "foundation/base/text.h"
#include "mediadb/store_reader.h"
#include "support/hearing.h"
#include "support/recording/judge.h"
#include "system/whole/source.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvane::test {

void PrintTo(const Source& source, std::ostream* out)
{
    *out << source.Name();
}

namespace {

std::vector<Source> EverySource()
{
    std::vector<Source> all = {
        {Server::K2, eProtHTTP, Video::Jpeg, Sound::None},
        {Server::K2, eProtHTTP, Video::PolledJpeg, Sound::None},
        {Server::K3, eProtHTTP, Video::H263, Sound::None},
        {Server::K7DualStream, eProtHTTP, Video::Jpeg, Sound::None},
        {Server::K7DualStream, eProtUDP, Video::Mpeg4, Sound::Aac},
    };
    const auto addEach = [&](Server server, std::vector<EConnProtocol> protocols, std::vector<Video> videos,
                             std::vector<Sound> sounds) {
        for (const EConnProtocol protocol : protocols) {
            for (const Video video : videos) {
                for (const Sound sound : sounds)
                    all.push_back({server, protocol, video, sound});
            }
        }
    };
    addEach(Server::K3, {eProtUDP, eProtTCP}, {Video::H263}, {Sound::G729, Sound::G7221});
    addEach(Server::K456, {eProtUDP, eProtHTTP}, {Video::Mpeg4, Video::Jpeg}, {Sound::Aac, Sound::G729});
    addEach(Server::K7, {eProtUDP, eProtTCP, eProtHTTP}, {Video::Mpeg4}, {Sound::Aac});
    addEach(Server::StandardRtsp, {eProtUDP, eProtTCP, eProtHTTP, eProtMulticast}, {Video::Mpeg4},
            {Sound::Aac, Sound::Amr});
    return all;
}

class WholeSystem : public testing::TestWithParam<Source> {
protected:
    // An MP4 file takes neither the 3K family's video nor the older speech codecs.
    bool FitsMp4() const { return source.video != Video::H263; }
    bool SoundFitsMp4() const { return source.sound == Sound::Aac || source.sound == Sound::Amr; }

    void WatchAndRecord(Scene scene, const std::string& folder)
    {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(ComesToShow(host, scene)) << testing::PrintToString(host.Log());
        // A poller has no transport. Without detection, an attempt on a server that is still starting may roll to HTTP.
        const long protocol = host.Number("CurrentProtocol");
        const bool mayHaveRolled = source.server == Server::StandardRtsp && host.Count("OnConnectionBroken") > 0;
        if (!(mayHaveRolled && protocol == eProtHTTP)) {
            EXPECT_EQ(protocol, source.video == Video::PolledJpeg ? eProtNone : source.protocol);
        }
        EXPECT_EQ(host.Number("CurrentMediaType"), source.sound == Sound::None ? eMediaVideo : eMediaAV);

        host.Put("AVIPath", PlatformPath(ScratchPath(folder + "/avi")));
        host.Put("MP4Path", PlatformPath(ScratchPath(folder + "/mp4")));
        EXPECT_EQ(host.Call("StartAVIConversion"), 0);
        EXPECT_TRUE(!FitsMp4() || host.Call("StartMP4Conversion") == 0);
        // The recorders begin at a key frame, of which there is one a second.
        const size_t enough = host.Count("OnNewVideo") + (source.video == Video::PolledJpeg ? 4 : 15);

        EXPECT_EQ(host.Call("SaveSnapshot", {ePicFmtJpeg, PlatformPath(ScratchPath(folder + ".jpg"))}), 0);
        EXPECT_EQ(host.Call("SaveSnapshot", {ePicFmtBmp, PlatformPath(ScratchPath(folder + ".bmp"))}), 0);
        EXPECT_TRUE(source.sound == Sound::None || IsHeard());
        EXPECT_TRUE(host.WaitForEvent("OnNewVideo", enough));
    }

    bool IsHeard()
    {
        bool heard = false;
        Beside([&] {
            // A busy machine tears the sound, and speech comes round only every four seconds: any stretch of it will
            // do.
            const std::vector<int16_t> sound = SamplesOf(source.sound);
            std::vector<std::vector<int16_t>> stretches;
            for (auto from = sound.begin(); sound.end() - from >= std::ptrdiff_t{kHearingRate};
                 from += kHearingRate / 4)
                stretches.push_back(Snippet({from, sound.end()}));
            heard = WaitUntil(
                [&] {
                    const std::vector<int16_t> played = Listen(1500ms);
                    return std::ranges::any_of(stretches, [&](const auto& each) { return Contains(played, each); });
                },
                4 * kPatience);
        });
        return heard;
    }

    void JudgeFiles(Scene scene, const std::string& folder)
    {
        // A JPEG stream's snapshot is the camera's own. Other video is encoded as decoded, in studio range.
        const bool studio = source.video == Video::H263 || source.video == Video::Mpeg4;
        Output(Format("ffmpeg -v error -i %s.jpg -vf scale=in_range=%s %s.png", folder.c_str(), studio ? "tv" : "pc",
                      folder.c_str()));
        for (const char* snapshot : {".png", ".bmp"})
            EXPECT_TRUE(Shows(Picture::OfFile(folder + snapshot), scene)) << folder << snapshot;
        JudgeRecording(folder + "/avi", scene, source.sound != Sound::None);
        if (FitsMp4())
            JudgeRecording(folder + "/mp4", scene, SoundFitsMp4());
    }

    void JudgeRecording(const std::string& folder, Scene scene, bool hasSound)
    {
        SCOPED_TRACE(folder);
        const std::vector<std::string> files = FilesIn(folder);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(Complaints(files[0]), "");
        // The last picture, because an AVI file whose sound began first opens with a black one.
        Output("ffmpeg -v error -y -i " + Quoted(files[0]) + " -fps_mode passthrough -update 1 last.ppm");
        EXPECT_TRUE(Shows(Picture::OfFile("last.ppm"), scene));
        const StreamFacts video = VideoFacts(files[0]);
        EXPECT_GE(video.packets, 2);
        EXPECT_EQ(video.width, kSceneSize.cx);
        EXPECT_EQ(video.height, kSceneSize.cy);
        EXPECT_TRUE(!hasSound || Contains(Resampled(files[0]), Snippet(SamplesOf(source.sound))));
    }

    void JudgeStore()
    {
        // The end of a connection ends a record.
        const StoredLocation location = ReadLocation("store", "camera");
        EXPECT_EQ(location.records.size(), source.video == Video::PolledJpeg ? 1u : 2u);
        EXPECT_GE(location.Frames().size(), 8u);
    }

    const Source source = GetParam();
    SourceCamera camera{source};
    ControlHost host{{.size = kSceneControlSize}};
};

TEST_P(WholeSystem, ShowsPlaysAndRecordsAcrossARestart)
{
    camera.Start(Scene::Bars);
    camera.Configure(host);
    host.Put("ReconnectionWait", 500);
    host.Put("PlayVolume", 100);
    ASSERT_EQ(host.Call("SetDatabasePath", {PlatformPath(ScratchPath("store")), true}), 0);
    ASSERT_EQ(host.Call("SetLocation", {"camera", true}), 0);
    ASSERT_EQ(host.Call("StartMediaRecord", {eMediaAV}), 0);
    ASSERT_EQ(host.Call("Connect"), 0);
    ASSERT_NO_FATAL_FAILURE(WatchAndRecord(Scene::Bars, "before"));
    EXPECT_EQ(host.Count("OnConnectionBroken"), 0u);

    Beside([&] { camera.Stop(); });
    if (source.video == Video::PolledJpeg) {
        // A poller has no connection whose end would end the recordings.
        host.Call("StopAVIConversion");
        host.Call("StopMP4Conversion");
    } else {
        ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken(1)"));
    }
    Beside([&] { camera.Start(Scene::UpsideDown); });
    ASSERT_NO_FATAL_FAILURE(WatchAndRecord(Scene::UpsideDown, "after"));
    host.Destroy();

    JudgeFiles(Scene::Bars, "before");
    JudgeFiles(Scene::UpsideDown, "after");
    JudgeStore();
}

INSTANTIATE_TEST_SUITE_P(, WholeSystem, testing::ValuesIn(EverySource()), [](auto& row) { return row.param.Name(); });

} // namespace
} // namespace korvane::test
