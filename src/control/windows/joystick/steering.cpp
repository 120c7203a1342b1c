/*
 * Turns axis readings into speeds and speeds into command text, and compares that text with the
 * last command to send only what is new. Each Next that gives a command needs a Settle, which
 * records whether it went out.
 */
#include "control/windows/joystick/steering.h"

#include "foundation/base/text.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace korvane {

Speeds AxesToSpeeds(int x, int y, int z)
{
    // Division truncates towards zero, so readings from -9 to 9 count as rest and 19 is still
    // speed 1.
    return {x / kUnitsPerSpeed, y / -kUnitsPerSpeed, z / kUnitsPerSpeed};
}

std::string Steering::CommandFor(Speeds speeds) const
{
    const auto [pan, tilt, zoom] = speeds;
    if (motion_ == Motion::Move)
        return Format("vx=%d&vy=%d&vs=%d", pan, tilt, std::max(std::abs(pan), std::abs(tilt)));
    if (zoom == 0)
        return "zoom=stop&zs=0";
    return Format("zooming=%s&zs=%d", zoom < 0 ? "wide" : "tele", std::abs(zoom));
}

std::optional<std::string> Steering::Next(Speeds speeds)
{
    std::string command = CommandFor(speeds);
    if (command == last_ && !stopOwed_)
        return std::nullopt;
    last_ = command;
    return command;
}

bool Steering::Settle(bool sent)
{
    const bool stop = last_ == CommandFor({});
    stopOwed_ = stop && !sent;
    // A failed send leaves underway_ untouched, so the motion's start is still reported once a
    // later command gets through.
    return sent && (!std::exchange(underway_, !stop) || stop);
}

} // namespace korvane
