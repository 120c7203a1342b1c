// Video for Windows, loaded by the first recording, choice of compressor or GDI painting through DrawDib rather than
// with our DLL: a control that shows a stream through DirectDraw calls none of it. See system_library_win32.h.
#pragma once

#include "foundation/os/system_library_win32.h"

#include <vfw.h>

namespace korvane {

// clang-format off
#define KORVANE_VFW_FUNCTIONS(function) \
    function(DrawDibClose)              \
    function(DrawDibDraw)               \
    function(DrawDibOpen)               \
    function(ICClose)                   \
    function(ICCompress)                \
    function(ICCompressorChoose)        \
    function(ICCompressorFree)          \
    function(ICGetInfo)                 \
    function(ICOpen)                    \
    function(ICSendMessage)
// clang-format on
struct VfwFunctions {
    KORVANE_SYSTEM_FUNCTIONS(KORVANE_VFW_FUNCTIONS)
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
