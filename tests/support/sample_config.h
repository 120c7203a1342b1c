// A config.ini as a family 3 server would hand it out, with the awkward lines that real ones have.
#pragma once

#include "foundation/base/text.h"

namespace korvane::test {

inline std::string SampleConfig(const char* model = "KV3100", unsigned ftpPort = 21, int fillerKeys = 1200)
{
    std::string text = Format("[SYSTEM]\r\n<reset system>\r\nyes\r\n<host name>\r\nGate [2]\r\n"
                              "<software version>\r\n%s-QNMR-0100a\r\n\r\n[NETWORK]\r\n<ftp port>\r\n%u\r\n\r\n"
                              "[VIDEO]\r\n<caption text>\r\nLobby (east)\r\n<long>\r\n%s\r\n",
                              model, ftpPort, std::string(300, 'x').c_str());
    for (int key = 0; key < fillerKeys; ++key)
        text += Format("<key %d>\r\n(1)a<b>c\r\n", key);
    return text;
}

inline std::string Replaced(std::string text, std::string_view from, std::string_view to)
{
    return text.replace(text.find(from), from.size(), to);
}

} // namespace korvane::test
