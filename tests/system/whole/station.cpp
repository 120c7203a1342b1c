#include "system/whole/station.h"

#include "foundation/base/text.h"
#include "support/bench.h"

#include <cmath>
#include <thread>

namespace korvane::test {
namespace {

constexpr int kColumns = 4;
constexpr int kPitch = 230;
// As on any wall of pictures, one camera is heard at a time.
constexpr int kAudibleStation = 0;

long Milliseconds(std::chrono::milliseconds time)
{
    return static_cast<long>(time.count());
}

} // namespace

const char* NameOf(Trouble trouble)
{
    constexpr const char* kNames[] = {"no trouble", "a restart", "a stall", "a hiccup", "garbage", "damage"};
    return kNames[static_cast<size_t>(trouble)];
}

Station::Station(int index, const Source& source, Recorder recorder, std::vector<Recording>& finished)
    : index_{index},
      name_{Format("%02d-%s", index, source.Name().c_str())},
      recorder_{recorder},
      finished_{finished},
      camera_{source}
{}

void Station::Restart()
{
    camera_.Stop();
    std::this_thread::sleep_for(3s);
    scene_ = scene_ == Scene::Bars ? Scene::UpsideDown : Scene::Bars;
    StartCamera();
}

void Station::Suffer(Trouble trouble)
{
    const auto between = [&](const char* first, std::chrono::seconds time, const char* last) {
        camera_.Signal(first);
        std::this_thread::sleep_for(time);
        camera_.Signal(last);
    };
    switch (trouble) {
    case Trouble::None: std::this_thread::sleep_for(5s); break;
    case Trouble::Restart: Restart(); break;
    case Trouble::Stall: between("STOP", kSilenceTimeout + 4s, "CONT"); break;
    case Trouble::Hiccup: between("STOP", kSilenceTimeout / 2, "CONT"); break;
    case Trouble::Damage: between("USR1", 5s, "USR2"); break;
    case Trouble::Garbage:
        between("USR1", 5s, "USR1");
        Restart();
        break;
    }
    returnedAt_ = WallSeconds();
}

void Station::CreateControl()
{
    const POINT position{20 + index_ % kColumns * kPitch, 20 + index_ / kColumns * kPitch};
    host_ = std::make_unique<ControlHost>(HostOptions{kSceneControlSize, position});
    host_->Put("ControlID", index_);
    camera_.Configure(*host_);
    host_->Put("ReconnectionWait", Milliseconds(kReconnectionWait));
    host_->Put("ConnectionTimeout", Milliseconds(kSilenceTimeout));
    host_->Put("ReadWriteTimeout", Milliseconds(kSilenceTimeout));
    host_->Put("PlayMute", index_ != kAudibleStation);
    host_->On("OnNewVideo", [this](const HostEvent& event) { OnPicture(event); });
    host_->On("OnConnectionOK", [this](const HostEvent&) { Record(); });
    host_->Call("Connect");
}

void Station::DestroyControl()
{
    host_.reset();
    if (!folder_.empty())
        finished_.push_back({recorder_, std::exchange(folder_, {})});
}

bool Station::IsRecording()
{
    if (recorder_ == Recorder::Store)
        return host_->Number("IsRecording");
    return host_->Number(recorder_ == Recorder::Mp4 ? "MP4Status" : "AVIStatus") == eAVIRecord;
}

void Station::Record()
{
    if (recorder_ == Recorder::Store ? host_->Number("MediaRecord") : IsRecording())
        return;
    if (!folder_.empty())
        finished_.push_back({recorder_, folder_});
    folder_ = Format("%s-%d", name_.c_str(), ++folders_);
    const std::string path = PlatformPath(ScratchPath(folder_));
    if (recorder_ == Recorder::Store) {
        host_->Call("SetDatabasePath", {path, true});
        host_->Call("SetLocation", {"camera", true});
        host_->Call("StartMediaRecord", {eMediaAV});
    } else {
        host_->Put(recorder_ == Recorder::Mp4 ? "MP4Path" : "AVIPath", path);
        host_->Call(recorder_ == Recorder::Mp4 ? "StartMP4Conversion" : "StartAVIConversion");
    }
}

void Station::OnPicture(const HostEvent& event)
{
    if (const double returnedAt = returnedAt_; returnedAt != 0 && !recoverySeconds_)
        recoverySeconds_ = WallSeconds() - returnedAt;

    // Some cameras give local time, and zones differ by whole quarters of an hour.
    constexpr double kQuarterOfAnHour = 900;
    const std::vector<Value> facts = event.arguments.at(2).Elements().at(0).Elements();
    const double captured = facts.at(0).Number() + facts.at(1).Number() / 1000.0;
    const std::chrono::duration<double> now = std::chrono::system_clock::now().time_since_epoch();
    delays_.push_back(1000 * std::remainder(now.count() - captured, kQuarterOfAnHour));
}

void Station::BeginRound()
{
    returnedAt_ = 0;
    recoverySeconds_.reset();
    host_->ClearEvents();
}

void Station::BeginWatching()
{
    delays_.clear();
}

std::string Station::Story()
{
    std::string story = Format("%s, status %ld, protocol %ld, %zu pictures:", name_.c_str(),
                               host_->Number("ControlStatus"), host_->Number("CurrentProtocol"), delays_.size());
    // Each event with its time in seconds from the camera's return, once it has returned.
    const double returnedAt = returnedAt_;
    for (const HostEvent* event : host_->LoggedEvents()) {
        if (event->name.starts_with("OnDIDO") || event->name.starts_with("OnMDAlert"))
            continue;
        story += ' ' + event->text;
        if (returnedAt != 0)
            story += Format("@%+.2f", std::chrono::duration<double>{event->at.time_since_epoch()}.count() - returnedAt);
    }
    return story;
}

} // namespace korvane::test
