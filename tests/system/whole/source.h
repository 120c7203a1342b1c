// A source is a kind of camera together with the way in which a control reaches it. SourceCamera plays one, and can
// be stopped and started again on the same ports.
#pragma once

#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"
#include "support/rtsp/rtsp_server.h"

#include <optional>

namespace korvane::test {

enum class Server { K2, K3, K456, K7, K7DualStream, StandardRtsp };
enum class Video { Jpeg, PolledJpeg, H263, Mpeg4 };
enum class Sound { None, G729, G7221, Aac, Amr };

struct Source {
    Server server;
    EConnProtocol protocol;
    Video video;
    Sound sound;

    // "456k_udp_mpeg4_aac"
    std::string Name() const;
};

// Two still pictures that cannot be mistaken for each other.
enum class Scene { Bars, UpsideDown };

inline constexpr SIZE kSceneSize{176, 144};
inline constexpr SIZE kSceneControlSize{kSceneSize.cx + 10, kSceneSize.cy + 66};

bool Shows(const Picture& picture, Scene scene);
// Waits until the screen does.
bool ComesToShow(ControlHost& host, Scene scene);
// What the source's sound decodes to, for a second or more: 16-bit samples at 8 kHz.
std::vector<int16_t> SamplesOf(Sound sound);

class SourceCamera {
public:
    explicit SourceCamera(const Source& source) : source_{source} {}

    // It listens when this returns. Start and Stop take their time, so call them beside the controls' thread.
    void Start(Scene scene);
    // As a loss of power would, but that its connections are closed.
    void Stop();
    void Signal(const std::string& name);

    void Configure(ControlHost& host) const;

private:
    std::string Options(Scene scene) const;

    const Source source_;
    const uint16_t port_ = FreePort();
    const uint16_t controlPort_ = FreePort();
    std::optional<SimulatedCamera> simulated_;
    std::optional<RtspServer> standard_;
};

// Does slow work on another thread while this one serves its controls.
void Beside(const std::function<void()>& work);

} // namespace korvane::test
