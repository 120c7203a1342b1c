#include "control/store/store_service.h"

#include "mediadb/store_fixture.h"
#include "support/platform.h"

namespace korvane::test {
namespace {

using enum StoreOutcome;
using enum RecordType;

// A piece of news as a name and the code that came with it.
struct Described {
    using Text = std::pair<std::string, Result>;
    Text operator()(store_news::RecordStarted) const { return {"started", kOk}; }
    Text operator()(store_news::RecordStopped news) const { return {"stopped", news.failure}; }
    Text operator()(store_news::SizeLimited) const { return {"limited", kOk}; }
    Text operator()(store_news::NeedsRepair news) const { return {"damaged", news.failure}; }
    Text operator()(store_news::RepairDone news) const
    {
        return {news.wholeDatabase ? "database" : "location", news.result};
    }
};

class Service : public testing::Test {
protected:
    Service()
    {
        settings.maxFileSize = 200000;
        settings.preEventSeconds = 1;
        Renew();
    }

    void Renew()
    {
        const auto tell = [this](const StoreNews& what) {
            const auto [name, code] = std::visit(Described{}, what);
            const Lock guard{newsLock};
            news += name + (code == kOk ? "" : Format(":%X", static_cast<unsigned>(code))) + " ";
        };
        service.emplace(settings, StoreService::Owner{tell, [] { return true; }, 5});
    }

    void Open()
    {
        ASSERT_EQ(service->SetDatabasePath(L"db", true), Done);
        ASSERT_EQ(service->SetLocation(L"cam1", true, false), Done);
    }

    // Ten pictures a second, the first a key frame.
    void Play(uint32_t seconds, FrameSpec picture = {})
    {
        for (const uint32_t end = ms + seconds * 1000; ms < end; ms += 100) {
            picture.ms = ms;
            picture.key = ms % 1000 == 0;
            const std::string packet = MakeFrame(picture);
            service->Feed(MediaFrameOf(Parsed(packet)));
        }
    }

    std::string News()
    {
        const Lock guard{newsLock};
        return news;
    }
    bool Hears(const std::string& text)
    {
        return WaitUntil([&] { return News().find(text) != std::string::npos; });
    }

    static std::string Spans()
    {
        std::string text;
        for (const StoredRecord& record : ReadLocation("db", "cam1").records)
            text += Format("%u-%u ", MillisecondsOf(record.frames.front()), MillisecondsOf(record.frames.back()));
        return text;
    }

    // As the size file has it, in KB.
    static uint64_t CommittedKb()
    {
        return ByteReader{ByteView{ReadBytes("db/cam1/cam1_sz.dsk")}.subspan(9)}.U64BE() / 1024;
    }

    StoreSettings settings;
    CritSec newsLock;
    std::string news;
    uint32_t ms = 0;
    std::optional<StoreService> service;
};

TEST_F(Service, ARelativePathStaysWhereItWas)
{
    Open();
    ASSERT_EQ(service->Start(Video, false, false), Done);
    Play(1);
    std::filesystem::current_path("db");
    Play(1);
    service->Stop();
    std::filesystem::current_path("..");
    EXPECT_EQ(News(), "started stopped ");
    EXPECT_EQ(Spans(), "0-1900 ");
    EXPECT_EQ(service->DatabasePath(), L"db");
}

TEST_F(Service, AnswersInEachStage)
{
    Output("mkdir empty; mkdir -p bad/cam1; echo x >bad/rkdp.dbs");
    EXPECT_EQ(service->SetLocation(L"cam1", true, false), NoDatabase);
    EXPECT_EQ(service->RepairLocation(L"cam1"), NoDatabase);
    EXPECT_EQ(service->SetDatabasePath(L"db", false), BadPath);
    EXPECT_EQ(service->SetDatabasePath(L"d\u4E2Db", true), BadPath);
    EXPECT_EQ(service->SetDatabasePath(L"empty", false), CannotOpenDatabase);
    EXPECT_EQ(service->SetDatabasePath(L"bad", true), CannotCreateDatabase);
    ASSERT_EQ(service->SetDatabasePath(L"a\\b\\db", true), Done);
    EXPECT_EQ(service->Start(Video, false, false), NoLocation);
    EXPECT_EQ(service->SetLocation(L"cam1", false, false), CannotOpenLocation);
    EXPECT_EQ(service->SetLocation(L"..\\x", true, false), CannotOpenLocation);
    Output("mkdir a/b/db/mine; touch a/b/db/mine/letter.txt a/b/db/file");
    EXPECT_EQ(service->SetLocation(L"mine", true, false), LocationUnusable);
    EXPECT_EQ(service->SetLocation(L"file", true, false), CannotCreateLocation);
    ASSERT_EQ(service->SetLocation(L"cam1", true, false), Done);
    EXPECT_EQ(service->RepairLocation(L"cam1"), NothingToRepair);
    EXPECT_EQ(service->RepairLocation(L"mine"), LocationIsOpen);
    EXPECT_EQ(service->RepairDatabase(L"a/b/db"), NothingToRepair);
    EXPECT_EQ(service->RepairDatabase(L"bad"), DatabaseIsOpen);
    service->Stop();
    Output("rm -r a");
    EXPECT_EQ(service->Start(Video, false, false), NoLocation);
}

TEST_F(Service, EverySwitchAndRestartRecords)
{
    Open();
    ASSERT_EQ(service->Start(Video, true, false), Done);
    Play(2);
    EXPECT_TRUE(service->IsSetUp());
    EXPECT_FALSE(service->IsRecording());
    service->Start(Video, false, false);
    Play(2);
    service->Start(Video, true, false);
    Play(4, {.inputs = 2});
    EXPECT_EQ(News(), "started stopped ");

    // Input 2 counts once the server is known to have four.
    settings.eventTypes = 0x20000;
    service->ApplySettings();
    Play(1, {.inputs = 2});
    EXPECT_FALSE(service->IsRecording());
    service->ChangeInputCount(true);
    Play(1);
    Play(1, {.inputs = 2});
    EXPECT_TRUE(service->IsRecording());
    service->OnStreamEnd();
    EXPECT_FALSE(service->IsRecording());

    ms = 20000;
    service->Start(VideoAndAudio, false, true);
    Play(1);
    service->Stop();
    EXPECT_FALSE(service->IsSetUp());
    Play(1);
    ASSERT_EQ(service->Start(Video, false, true), Done);
    Play(1);
    service.reset();
    EXPECT_EQ(Spans(), "0-3900 9000-10900 20000-20900 22000-22900 ");
}

// A control that once recorded keeps no thread for it: the disk monitor comes with each start and ends after the stop.
TEST_F(Service, TheDiskMonitorRunsOnlyWhileALocationIsOpen)
{
    const int threads = ThreadCount();
    Open();
    for (const RecordType type : {Video, VideoAndAudio}) {
        ASSERT_EQ(service->Start(type, false, false), Done);
        EXPECT_EQ(ThreadCount(), threads + 1);
        Play(1);
        service->Stop();
        EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == threads; }));
    }
    EXPECT_EQ(Spans(), "0-900 1000-1900 ");
}

TEST_F(Service, CircularModeHoldsTheLocationToItsMaximum)
{
    settings.maxLocationKb = 4096;
    Open();
    service->Start(Video, false, false);
    for (int second = 0; second < 50; ++second) {
        Play(1, {.size = 25000});
        ASSERT_TRUE(WaitUntil([] { return CommittedKb() < 4096; }));
    }
    service.reset();
    const Frames frames = ReadLocation("db", "cam1").Frames();
    EXPECT_EQ(MillisecondsOf(frames.back()), 49900u);
    EXPECT_EQ(MillisecondsOf(frames.front()), 50000 - frames.size() * 100);
    EXPECT_EQ(News(), "started ");
}

TEST_F(Service, OtherwiseRecordingPausesAtTheMaximum)
{
    settings.maxLocationKb = 3072;
    settings.circular = false;
    Open();
    service->Start(Video, false, false);
    Play(13, {.size = 25000});
    ASSERT_TRUE(Hears("limited"));
    ms = 20000;
    Play(5);
    settings.maxLocationKb = 9999;
    const uint64_t full = CommittedKb();
    ms = 30000;
    ASSERT_TRUE(WaitUntil([&] { return Play(1, {.size = 25000}), CommittedKb() > full; }));
    service.reset();
    EXPECT_THAT(Spans(), testing::AllOf(testing::StartsWith("0-900 "), testing::Not(testing::HasSubstr(" 20000-"))));
    EXPECT_EQ(News(), "started limited ");
}

// A disk of the test's own, whose room another program takes from 2.5 s to 5.5 s. Until then everything is one
// record.
class FullDisk : public Service, public testing::WithParamInterface<bool> {
protected:
    FullDisk()
    {
        settings.maxFileSize = 10000000;
        settings.preEventSeconds = 5;
        settings.circular = GetParam();
    }
};

TEST_P(FullDisk, CutsTheRecordKeepingItsStartAndGoesOnOnceThereIsRoom)
{
    Output("mkdir db; mount -t tmpfs -o size=4m tmpfs db");
    Open();
    ASSERT_EQ(service->Start(Video, false, false), Done);
    Play(2, {.size = 25000});
    ms += 500;
    Output("cat /dev/zero >db/filler 2>/dev/null; true");
    Play(3, {.size = 25000});
    EXPECT_EQ(News(), "started stopped:80050002 ");
    EXPECT_FALSE(service->IsRecording());

    std::filesystem::remove("db/filler");
    Play(3, {.size = 25000});
    EXPECT_EQ(News(), "started stopped:80050002 started ");
    EXPECT_TRUE(service->IsRecording());
    service->Stop();
    EXPECT_EQ(News(), "started stopped:80050002 started stopped ");
    // The pictures from the first key frame without room waited in memory, and every one of them is kept.
    EXPECT_EQ(Spans(), "0-1900 3000-8400 ");
    EXPECT_EQ(ReadLocation("db", "cam1").Frames().size(), 20u + 55u);
}

// The disk is full from the first frame, a key frame, until 2 s.
TEST_P(FullDisk, APictureThatFindsNoRoomWaitsWithTheOnesThatFollowIt)
{
    Output("mkdir db; mount -t tmpfs -o size=4m tmpfs db");
    Open();
    Output("cat /dev/zero >db/filler 2>/dev/null; true");
    ASSERT_EQ(service->Start(Video, false, false), Done);
    Play(2, {.size = 25000});
    std::filesystem::remove("db/filler");
    Play(2, {.size = 25000});
    service->Stop();
    EXPECT_EQ(News(), "started stopped:80050002 started stopped ");
    EXPECT_EQ(Spans(), "0-3900 ");
    EXPECT_EQ(ReadLocation("db", "cam1").Frames().size(), 40u);
}

// Motion at 6 s, when the disk has just filled, and room again from 7 s: the record holds the five seconds before
// the event.
TEST_P(FullDisk, WhatWaitsToBeWrittenOutStaysInMemoryWhenTheDiskFills)
{
    Output("mkdir db; mount -t tmpfs -o size=4m tmpfs db");
    Open();
    ASSERT_EQ(service->Start(Video, true, false), Done);
    Play(6, {.size = 25000});
    Output("cat /dev/zero >db/filler 2>/dev/null; true");
    Play(1, {.size = 25000, .motion = true});
    EXPECT_FALSE(service->IsRecording());
    std::filesystem::remove("db/filler");
    Play(1, {.size = 25000, .motion = true});
    EXPECT_TRUE(service->IsRecording());
    Play(4, {.size = 25000});
    service->Stop();
    EXPECT_EQ(News(), "started stopped:80050002 started stopped ");
    EXPECT_EQ(Spans(), "1000-11900 ");
    EXPECT_EQ(ReadLocation("db", "cam1").Frames().size(), 110u);
}

INSTANTIATE_TEST_SUITE_P(CircularOrNot, FullDisk, testing::Bool());

TEST_F(Service, ALocationRemovedWhileRecordingIsToldAtOnce)
{
    Open();
    ASSERT_EQ(service->Start(Video, false, false), Done);
    Play(2);
    std::filesystem::remove_all("db/cam1");
    Play(2);
    const std::string told = News();
    const bool recording = service->IsRecording();
    service->Stop();
    EXPECT_EQ(told, "started stopped:80050501 ");
    EXPECT_FALSE(recording);
    EXPECT_EQ(News(), told);
}

TEST_F(Service, AFailureIsToldOnceUntilAFrameIsWritten)
{
    Open();
    service->Start(Audio, false, false);
    Play(2, {.codec = CodecId::G711U});
    Play(1, {.codec = CodecId::Aac});
    Play(2, {.codec = CodecId::G711U});
    EXPECT_EQ(News(), "stopped:80050301 started stopped:80050301 ");
}

TEST_F(Service, DamageThatOnlyADeletionFindsCanBeRepaired)
{
    Open();
    service->Start(Video, false, false);
    Play(14, {.size = 25000});
    std::filesystem::remove(Output("find db -name '*00000.des' -printf %p"));
    settings.maxLocationKb = 3072;
    ASSERT_TRUE(Hears("damaged:80051200"));
    ASSERT_EQ(service->SetDatabasePath(L"db", false), Done);
    Event goOn{Event::Mode::ManualReset};
    {
        const ScopedFileHook slowDisk{[&](const FileCall&) { return goOn.Wait(), FileStatus::Ok; }};
        EXPECT_EQ(service->RepairLocation(L"cam1"), Done);
        EXPECT_EQ(service->RepairLocation(L"cam1"), RepairRunning);
        EXPECT_EQ(service->SetLocation(L"cam1", false, false), RepairRunning);
        goOn.Set();
        ASSERT_TRUE(Hears("location "));
    }
    EXPECT_EQ(service->RepairLocation(L"cam1"), NothingToRepair);
    EXPECT_EQ(ReadLocation("db", "cam1").Frames().size(), 140u);
}

TEST_F(Service, AMeasurementOrRepairInProgressGivesWay)
{
    settings.maxFileSize = 1;
    Open();
    service->Start(Video, false, false);
    Play(200);
    service.reset();
    Output("rm db/cam1/cam1_sz.dsk");

    std::atomic<int> visits{0};
    const ScopedFileHook slowDisk{[&](const FileCall& call) {
        if (call.path.Wide().ends_with(L".bmk")) {
            ++visits;
            OSThread_Sleep(20);
        }
        return FileStatus::Ok;
    }};
    Renew();
    Open();
    service->Start(Video, false, false);
    ASSERT_TRUE(WaitUntil([&] { return visits > 0; }));
    Play(1); // not fed during the walk
    service->Stop();
    EXPECT_LT(visits.exchange(0), 200);
    EXPECT_EQ(ReadLocation("db", "cam1").records.size(), 200u);

    Output("rm db/rkdp.dbs");
    Renew();
    ASSERT_EQ(service->RepairDatabase(L"db"), Done);
    ASSERT_TRUE(WaitUntil([&] { return visits > 0; }));
    service.reset();
    EXPECT_THAT(News(), testing::EndsWith("database:80050703 "));
}

} // namespace
} // namespace korvane::test
