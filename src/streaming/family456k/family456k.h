// The 456K server family: a TMX/1.0 control channel over a connection that the HTTP client has opened, media over UDP
// or further HTTP connections, and talk. Both functions are called once, at start-up.
#pragma once

namespace korvane {

void SC_5K_RegisterOperations();
void SC_5K_RegisterParser();

} // namespace korvane
