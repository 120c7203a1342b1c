// Video for Windows, loaded by the first recording, choice of compressor or GDI painting through DrawDib rather than
// with our DLL: a control that shows a stream through DirectDraw calls none of it. See system_library_win32.h.
#pragma once

#include "foundation/os/system_library_win32.h"

#include <vfw.h>

namespace korvane {

struct VfwFunctions {
    decltype(&::DrawDibClose) DrawDibClose;
    decltype(&::DrawDibDraw) DrawDibDraw;
    decltype(&::DrawDibOpen) DrawDibOpen;
    decltype(&::ICClose) ICClose;
    decltype(&::ICCompress) ICCompress;
    decltype(&::ICCompressorChoose) ICCompressorChoose;
    decltype(&::ICCompressorFree) ICCompressorFree;
    decltype(&::ICGetInfo) ICGetInfo;
    decltype(&::ICOpen) ICOpen;
    decltype(&::ICSendMessage) ICSendMessage;

    bool Bind(HMODULE library)
    {
        return KORVANE_FIND(library, DrawDibClose) && KORVANE_FIND(library, DrawDibDraw) &&
               KORVANE_FIND(library, DrawDibOpen) && KORVANE_FIND(library, ICClose) &&
               KORVANE_FIND(library, ICCompress) && KORVANE_FIND(library, ICCompressorChoose) &&
               KORVANE_FIND(library, ICCompressorFree) && KORVANE_FIND(library, ICGetInfo) &&
               KORVANE_FIND(library, ICOpen) && KORVANE_FIND(library, ICSendMessage);
    }
};

// Null when the library cannot be loaded: no DrawDib handle and no compressor can then be opened.
inline const VfwFunctions* Vfw()
{
    return SystemLibrary<VfwFunctions>(L"msvfw32.dll");
}

// For the owners of handles, which exist only once the library is loaded.
inline BOOL CloseDrawDib(HDRAWDIB drawDib)
{
    return Vfw()->DrawDibClose(drawDib);
}
inline LRESULT CloseCompressor(HIC compressor)
{
    return Vfw()->ICClose(compressor);
}

} // namespace korvane
