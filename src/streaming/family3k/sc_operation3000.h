// The 3K server family: H.263 with G.729 or G.722.1 over the maker's binary channels, or video alone over HTTP.
#pragma once

namespace korvane {

// At start-up. The family's parsers are registered apart, in parser3k.h.
void SC_3K_RegisterOperations();

} // namespace korvane
