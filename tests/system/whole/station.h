// One of the soak's places: a camera, and a control that shows and records it as an unattended host would have it.
#pragma once

#include "system/whole/source.h"

#include <atomic>
#include <memory>

namespace korvane::test {

inline constexpr auto kReconnectionWait = 2s;
inline constexpr auto kSilenceTimeout = 6s;

enum class Recorder { Mp4, Avi, Store };

enum class Trouble {
    None,
    Restart,
    Stall,   // for longer than the control waits
    Hiccup,  // a stall that the connection outlives
    Garbage, // in all that the camera sends, until it restarts
    Damage,  // the same, but it ends with the connections as they are
};

const char* NameOf(Trouble trouble);

struct Recording {
    Recorder recorder;
    std::string folder;
};

class Station {
public:
    // Recordings that have ended are added to `finished`.
    Station(int index, const Source& source, Recorder recorder, std::vector<Recording>& finished);

    const std::string& Name() const { return name_; }

    // These take their time, and run beside the controls' thread.
    void StartCamera() { camera_.Start(scene_); }
    void Suffer(Trouble trouble);

    void CreateControl();
    void DestroyControl();

    // Forgets the last trouble and the pictures seen since.
    void BeginRound();
    // From the camera's return to the first picture after it; nothing while either is still to come.
    std::optional<double> RecoverySeconds() const { return recoverySeconds_; }
    void BeginWatching();
    // Of each picture since BeginWatching: milliseconds from its capture to its event.
    const std::vector<double>& Delays() const { return delays_; }
    bool ShowsItsScene() { return ComesToShow(*host_, scene_); }
    bool IsRecording();
    bool WasInterrupted() const { return host_->Count("OnConnectionBroken") != 0; }
    std::string Story();

private:
    void OnPicture(const HostEvent& event);
    void Record();
    void Restart();

    const int index_;
    const std::string name_;
    const Recorder recorder_;
    std::vector<Recording>& finished_;
    SourceCamera camera_;
    Scene scene_ = Scene::Bars;
    std::unique_ptr<ControlHost> host_;
    std::string folder_;
    int folders_ = 0;

    std::atomic<double> returnedAt_{0};
    std::optional<double> recoverySeconds_;
    std::vector<double> delays_;
};

} // namespace korvane::test
