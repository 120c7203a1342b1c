// Turns a joystick's deflection into the camera's continuous commands. No Windows, no network.
#pragma once

#include <optional>
#include <string>

namespace korvane {

// An axis reports this much for each speed level.
inline constexpr int kUnitsPerSpeed = 10;

struct Speeds {
    int pan = 0;
    int tilt = 0; // positive is up
    int zoom = 0; // positive is in

    bool operator==(const Speeds&) const = default;
};

Speeds AxesToSpeeds(int x, int y, int z);

// Decides when one of the camera's two motions needs a command: when its speed changes, and for as long as a stop has
// not gone out.
class Steering {
public:
    enum class Motion { Move, Zoom };

    explicit Steering(Motion motion) : motion_(motion), last_(CommandFor({})) {}

    // The command to send now, if any. Call Settle afterwards.
    std::optional<std::string> Next(Speeds speeds);
    // True when the host should hear of the command: a motion has begun or ended.
    bool Settle(bool sent);

private:
    std::string CommandFor(Speeds speeds) const;

    Motion motion_;
    std::string last_;
    bool stopOwed_ = false;
    bool underway_ = false;
};

} // namespace korvane
