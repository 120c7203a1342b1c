// The wording of camera, output and serial commands. Text from the host is encoded so that it cannot end the request.
// "Parameters" begin with '&' and follow a camera selector; a "query" stands alone. Stateless.
#pragma once

#include "foundation/base/bytes.h"

#include <string>
#include <string_view>

namespace korvane {

// "tele" gives "&zoom=tele". The command may bring further parameters: "left&speed=2".
std::string CommandParameters(std::string_view command);
// `type` is an ESpeedType; an unknown one gives nothing.
std::string SpeedParameters(int type, int speed);
// Positive notches zoom in.
std::string WheelZoomParameters(int notches);

// Ports count from 1.
std::string DigitalOutQuery(int port, bool on, bool dualStream);
std::string UartWriteQuery(int port, std::string_view data, bool flush);
std::string UartHexText(ByteView bytes);

} // namespace korvane
