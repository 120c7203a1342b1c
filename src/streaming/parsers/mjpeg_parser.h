// Cuts a server-push stream (a multipart body of JPEG pictures, or bare pictures one after the other) into frames,
// however its bytes are split. It is fed the answer's HTTP header too, where it finds the boundary.
#pragma once

namespace korvane {

// Makes this MJPEG parser the one of ParserType::Mjpeg. The 2K family's picture stream is the reason for it, hence
// the name.
void SC_2K_RegisterParser();

} // namespace korvane
