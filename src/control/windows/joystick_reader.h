// Reads game controllers through DirectInput, which is loaded at the first initialisation. Window thread only.
#pragma once

#include "avsync/win32_handles.h"
#include "com/base.h"
#include "control/windows/joystick/steering.h"

#define DIRECTINPUT_VERSION 0x0800
#include <dinput.h>

#include <bitset>
#include <vector>

namespace korvane {

// The release for an acquired controller's owner: the controller is unacquired before its reference goes.
void UnacquireDevice(IDirectInputDevice8W* device);

class CJoystick {
public:
    static constexpr size_t kMostButtons = 64;

    struct Reading {
        Speeds speeds;
        std::bitset<kMostButtons> clicks; // the buttons that have come up since the last reading
    };

    // Finds and acquires the controllers anew; for exclusive use by `window` while it is in front, if there is one.
    HRESULT Initialize(HWND window, int speedLevels);

    size_t DeviceCount() const { return devices_.size(); }
    // Empty when it cannot be read.
    std::wstring DeviceName(size_t index) const;
    size_t Selected() const { return selected_; }
    void Select(size_t index);
    // Of the selected controller.
    size_t ButtonCount() const;

    // A controller that is missing, lost or unreadable is at rest.
    Reading Poll();

private:
    struct Device {
        Owner<IDirectInputDevice8W*, UnacquireDevice> input;
        size_t buttons = 0;
    };

    HRESULT StartDirectInput();
    void AddDevice(const GUID& instance, HWND window, LONG range);

    ModuleHandle library_;
    ComPtr<IDirectInput8W> directInput_;
    std::vector<Device> devices_;
    size_t selected_ = 0;
    std::bitset<kMostButtons> held_;
};

} // namespace korvane
