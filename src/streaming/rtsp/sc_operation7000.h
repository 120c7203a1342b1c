// The 7K family: RTSP servers. Each connection gets one RTSP client and, from its first start, one thread that drives
// it.
#pragma once

namespace korvane {

// The family's operations and its frame parsers. At start-up.
void StreamMgr_Register7KModule();

} // namespace korvane
