// The compiler's thread library takes a slot of thread-local storage each time the DLL is loaded, and never gives it
// back. A process has 1088, and the library aborts when none is left, so a host that lets COM unload us between
// cameras would die after as many loads. The linker sends the library's TlsAlloc here (--wrap), and the slot is freed
// when the DLL goes. Nothing else in the DLL calls TlsAlloc.
#include <windows.h>

using AllocateSlot = DWORD(WINAPI*)();

extern const AllocateSlot systemTlsAlloc asm("___real__imp__TlsAlloc@0");

namespace {

DWORD runtimeSlot = TLS_OUT_OF_INDEXES;

DWORD WINAPI AllocateRuntimeSlot()
{
    return runtimeSlot = systemTlsAlloc();
}

// After the destructors of all static objects, which may still use the library.
[[gnu::destructor(101)]] void FreeRuntimeSlot()
{
    if (runtimeSlot != TLS_OUT_OF_INDEXES)
        TlsFree(runtimeSlot);
}

} // namespace

AllocateSlot wrappedTlsAlloc asm("___wrap__imp__TlsAlloc@0") = AllocateRuntimeSlot;
