/*
 * Stands in for DirectInput, so that tests can move a joystick that does not exist. While a
 * ScriptedJoysticks lives, dinput8.dll's export table leads to CreateDirectInput, which hands out
 * hand-made COM objects. From there the caller gets devices whose methods read the sticks of the
 * living ScriptedJoysticks through one shared pointer. That object must therefore exist before the
 * entry is looked up, and outlast all the objects given out.
 */
#include "scripted_joystick.h"

#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>
#include <dinputd.h>

#include <array>
#include <cstring>
#include <utility>

namespace korvane::test {
namespace {

// The COM methods have no other way to the test's sticks, so only one ScriptedJoysticks may live
// at a time.
ScriptedJoysticks* script = nullptr;

// A COM object whose table holds only the methods that a reader needs, at their places in the interface.
struct Object {
    // This has to stay the first member: a COM caller takes the first pointer in an object for its
    // method table.
    void* const* methods;
    int id = 0;
    LONG range = 0;

    // Any id but 1 reads the second stick, even that of the device which refuses its range.
    ScriptedJoysticks::Stick& Stick() const { return id == 1 ? script->first : script->second; }
};

using Table = std::array<void*, 32>;
template <typename Function>
std::pair<int, void*> At(int slot, Function function)
{
    // The plus turns a lambda without captures into a plain function pointer, which can then be
    // stored as an address.
    return {slot, reinterpret_cast<void*>(+function)};
}

Table MakeTable(std::initializer_list<std::pair<int, void*>> methods)
{
    // Places that are not filled stay null, so a reader that starts to use another method needs an
    // entry here first.
    Table table{};
    // An object has a single reference and dies at its first Release. The count is kept for all
    // objects together, which lets a test check that none was left behind.
    table[2] = At(2, [](Object* self) WINAPI { return delete self, --script->references; }).second; // Release
    for (const auto& [slot, method] : methods)
        table[slot] = method;
    return table;
}

HRESULT Give(const Table& table, void** out, int id = 0)
{
    ++script->references;
    *out = new Object{table.data(), id};
    return S_OK;
}

// Ids 0, 1 and 2, of which 0 is a device that cannot be used.
constexpr int kDeviceCount = 3;

const Table kDevice = MakeTable({
    At(3, [](Object* self, DIDEVCAPS* caps) WINAPI { return caps->dwButtons = self->id == 1 ? 12 : 100, DI_OK; }),
    At(4,
       [](Object*, LPDIENUMDEVICEOBJECTSCALLBACKW visit, void* context, DWORD) WINAPI {
           const DIDEVICEOBJECTINSTANCEW axis{.dwType = DIDFT_ABSAXIS};
           return visit(&axis, context), DI_OK;
       }),
    At(6,
       [](Object* self, REFGUID, const DIPROPRANGE* range) WINAPI {
           // The reader chooses the range, and the stick's percentages are scaled to it later.
           // Device 0 refuses, as a controller without a usable axis would.
           self->range = range->lMax;
           return self->id == 0 ? DIERR_UNSUPPORTED : DI_OK;
       }),
    At(7, [](Object* self) WINAPI { return self->Stick().unplugged ? DIERR_INPUTLOST : DI_OK; }), // Acquire
    At(8, [](Object*) WINAPI { return DI_OK; }),                                                  // Unacquire
    At(9,
       [](Object* self, DWORD, DIJOYSTATE2* state) WINAPI {
           const auto& stick = self->Stick();
           *state = {stick.x * self->range / 100, stick.y * self->range / 100, stick.z * self->range / 100};
           for (const int button : stick.pressed)
               state->rgbButtons[button - 1] = 0x80;
           return stick.unplugged ? DIERR_INPUTLOST : DI_OK;
       }),
    At(11, [](Object*, const DIDATAFORMAT*) WINAPI { return DI_OK; }),
    At(13, [](Object*, HWND, DWORD) WINAPI { return DI_OK; }), // SetCooperativeLevel
    At(15, [](Object* self, DIDEVICEINSTANCEW* info)
               WINAPI { return wcscpy(info->tszInstanceName, self->id == 1 ? L"Desk stick" : L"Game pad"), DI_OK; }),
    At(25, [](Object* self) WINAPI { return ++self->Stick().polls, DI_OK; }), // Poll
});

const Table kJoyConfig = MakeTable({
    At(11,
       [](Object*, UINT id, DIJOYCONFIG* config, DWORD) WINAPI {
           // The id goes into Data1, the field that enumeration numbers and that creating a device
           // reads back.
           config->guidInstance = {id};
           return DI_OK;
       }),
});

const Table kDirectInput = MakeTable({
    At(0, [](Object*, REFIID, void** out) WINAPI { return Give(kJoyConfig, out); }),
    At(3, [](Object*, REFGUID instance, void** out, IUnknown*) WINAPI { return Give(kDevice, out, instance.Data1); }),
    At(4,
       [](Object*, DWORD, LPDIENUMDEVICESCALLBACKW visit, void* context, DWORD) WINAPI {
           // The ids are counted up in the GUID itself until all are shown or the caller wants no
           // more.
           DIDEVICEINSTANCEW device{};
           while (device.guidInstance.Data1 < kDeviceCount && visit(&device, context) == DIENUM_CONTINUE)
               ++device.guidInstance.Data1;
           return DI_OK;
       }),
});

HRESULT WINAPI CreateDirectInput(HINSTANCE, DWORD, REFIID, void** out, IUnknown*)
{
    return Give(kDirectInput, out);
}

// Swaps the library's entry with ours in its export table; a second call swaps them back.
void SwapExport()
{
    // Loaded once and not freed, so the table stays at the same address for the swap back.
    static BYTE* const base = reinterpret_cast<BYTE*>(LoadLibraryW(L"dinput8.dll"));
    // Export entries are offsets from the library's base, not addresses, so ours is stored as one
    // too. After a swap this variable holds the library's own entry.
    static DWORD other = reinterpret_cast<BYTE*>(&CreateDirectInput) - base;
    const auto* headers =
        reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const auto* exports = reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(
        base + headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
    const auto* names = reinterpret_cast<DWORD*>(base + exports->AddressOfNames);
    size_t index = 0;
    while (std::strcmp(reinterpret_cast<char*>(base + names[index]), "DirectInput8Create") != 0)
        ++index;
    // The position of a name is not that of its function: it leads to an ordinal, and the ordinal
    // to the entry.
    const WORD ordinal = reinterpret_cast<WORD*>(base + exports->AddressOfNameOrdinals)[index];
    DWORD& entry = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions)[ordinal];
    DWORD protection = 0;
    // The table lies in read-only memory. It is opened for the swap alone and then gets its former
    // protection back.
    VirtualProtect(&entry, sizeof entry, PAGE_READWRITE, &protection);
    std::swap(entry, other);
    VirtualProtect(&entry, sizeof entry, protection, &protection);
}

} // namespace

ScriptedJoysticks::ScriptedJoysticks()
{
    // Set before the swap, and in the destructor cleared after it, because any object created in
    // between counts itself through this pointer.
    script = this;
    SwapExport();
}

ScriptedJoysticks::~ScriptedJoysticks()
{
    SwapExport();
    script = nullptr;
}

} // namespace korvane::test
