/*
 * Reads game controllers through DirectInput. Initialize finds the configured controllers that are
 * attached and prepares each one; Select chooses which of them Poll reads. Poll turns the axes
 * into speeds and compares the buttons with the previous reading to find those just released.
 * Initialize can be called again at any time and builds the device list from scratch.
 */
#include "control/windows/joystick_reader.h"

#include "control/windows/system_file.h"

#include <dinputd.h>

#include <algorithm>

namespace korvane {
namespace {

constexpr UINT kMostDevices = 6;
constexpr int kDefaultSpeedLevels = 5;
constexpr int kMostSpeedLevels = 10000;
constexpr BYTE kButtonDown = 0x80;

// A configured controller may be unplugged, so the instance is looked for among the attached ones.
bool IsAttached(IDirectInput8W& directInput, const GUID& instance)
{
    struct Search {
        const GUID& instance;
        bool found = false;
    } search{instance};
    const auto visit = [](const DIDEVICEINSTANCEW* device, void* context) WINAPI -> BOOL {
        auto& wanted = *static_cast<Search*>(context);
        // Overwritten for each device, but the search stops at a match, so a later device cannot
        // undo it.
        wanted.found = device->guidInstance == wanted.instance;
        return wanted.found ? DIENUM_STOP : DIENUM_CONTINUE;
    };
    directInput.EnumDevices(DI8DEVCLASS_GAMECTRL, visit, &search, DIEDFL_ATTACHEDONLY);
    return search.found;
}

// With its own range, a controller's centre would read as a huge speed.
bool SetAxisRanges(IDirectInputDevice8W& device, LONG range)
{
    struct Job {
        IDirectInputDevice8W& device;
        LONG range;
        bool refused = false;
    } job{device, range};
    const auto visit = [](const DIDEVICEOBJECTINSTANCEW* object, void* context) WINAPI -> BOOL {
        auto& work = *static_cast<Job*>(context);
        const DIPROPRANGE property{
            {sizeof property, sizeof property.diph, object->dwType, DIPH_BYID}, -work.range, work.range};
        // Objects that are not axes are passed over without a call. The first axis that refuses
        // the range ends the enumeration and rejects the device.
        work.refused = (object->dwType & DIDFT_AXIS) && FAILED(work.device.SetProperty(DIPROP_RANGE, &property.diph));
        return work.refused ? DIENUM_STOP : DIENUM_CONTINUE;
    };
    return SUCCEEDED(device.EnumObjects(visit, &job, DIDFT_ALL)) && !job.refused;
}

} // namespace

// Gives up the device and the caller's reference, so the pointer must not be used afterwards.
void UnacquireDevice(IDirectInputDevice8W* device)
{
    device->Unacquire();
    device->Release();
}

HRESULT CJoystick::StartDirectInput()
{
    // The library is loaded on first use and kept, so a later Initialize only creates a new
    // interface.
    if (!library_)
        library_.reset(LoadLibraryW(SystemFile(L"dinput8.dll").c_str()));
    const FARPROC entry = library_ ? GetProcAddress(library_.get(), "DirectInput8Create") : nullptr;
    if (!entry)
        return E_FAIL;
    const auto create = reinterpret_cast<decltype(&DirectInput8Create)>(reinterpret_cast<void*>(entry));
    return create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8W, directInput_.putVoid(), nullptr);
}

HRESULT CJoystick::Initialize(HWND window, int speedLevels)
{
    // The old devices go before the interface that created them. A failure further down therefore
    // leaves an empty list, for which ButtonCount gives 0 and Poll an empty reading.
    devices_.clear();
    directInput_ = {};
    ComPtr<IDirectInputJoyConfig8> configuration;
    HRESULT result = StartDirectInput();
    if (SUCCEEDED(result))
        result = directInput_->QueryInterface(IID_IDirectInputJoyConfig8, configuration.putVoid());
    if (FAILED(result))
        return result;

    // 5 levels give axes from -50 to 50, which AxesToSpeeds turns into speeds from -5 to 5. A
    // count below 1 falls back to 5.
    const int levels = speedLevels < 1 ? kDefaultSpeedLevels : std::min(speedLevels, kMostSpeedLevels);
    for (UINT id = 0; id < kMostDevices; ++id) {
        DIJOYCONFIG config{.dwSize = sizeof config};
        // Ids without a configured controller are skipped, so an index in devices_ need not equal
        // the id.
        if (SUCCEEDED(configuration->GetConfig(id, &config, DIJC_GUIDINSTANCE)))
            AddDevice(config.guidInstance, window, levels * kUnitsPerSpeed);
    }
    // Keeps the earlier index if the new list reaches that far and otherwise takes the first
    // device.
    Select(selected_);
    return S_OK;
}

void CJoystick::AddDevice(const GUID& instance, HWND window, LONG range)
{
    Device device;
    if (!IsAttached(*directInput_.get(), instance) ||
        FAILED(directInput_->CreateDevice(instance, device.input.put(), nullptr)))
        return;
    IDirectInputDevice8W& input = *device.input.get();
    // Format, cooperative level and ranges come before Acquire, because DirectInput refuses to
    // change them on an acquired device. Without a window the default cooperative level stays. A
    // device that fails any step is left out.
    if (FAILED(input.SetDataFormat(&c_dfDIJoystick2)) ||
        (window && FAILED(input.SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND))) ||
        !SetAxisRanges(input, range))
        return;
    if (DIDEVCAPS capabilities{.dwSize = sizeof capabilities}; input.GetCapabilities(&capabilities) == DI_OK)
        device.buttons = std::min<size_t>(capabilities.dwButtons, kMostButtons);
    // The result does not matter, since Poll acquires again after a failed read.
    input.Acquire();
    devices_.push_back(std::move(device));
}

std::wstring CJoystick::DeviceName(size_t index) const
{
    DIDEVICEINSTANCEW info{.dwSize = sizeof info};
    if (index >= devices_.size() || FAILED(devices_[index].input.get()->GetDeviceInfo(&info)))
        return {};
    return {info.tszInstanceName, wcsnlen(info.tszInstanceName, std::size(info.tszInstanceName))};
}

void CJoystick::Select(size_t index)
{
    selected_ = index < devices_.size() ? index : 0;
    // A button held on the previous controller must not count as released on this one.
    held_.reset();
}

size_t CJoystick::ButtonCount() const
{
    return selected_ < devices_.size() ? devices_[selected_].buttons : 0;
}

CJoystick::Reading CJoystick::Poll()
{
    if (selected_ >= devices_.size())
        return {};
    IDirectInputDevice8W& input = *devices_[selected_].input.get();
    DIJOYSTATE2 state{};
    if (FAILED(input.Poll()) || FAILED(input.GetDeviceState(sizeof state, &state))) {
        // The device is lost, for example, when its window leaves the foreground. It is acquired
        // for the next poll, and this one reports rest and no releases, so a button held before
        // the loss triggers nothing.
        input.Acquire();
        held_.reset();
        return {};
    }
    const auto before = held_;
    for (size_t button = 0; button < ButtonCount(); ++button)
        held_[button] = state.rgbButtons[button] & kButtonDown;
    // A button counts when it is let go: with 0110 before and 0010 now, only bit 2 is reported.
    return {AxesToSpeeds(state.lX, state.lY, state.lZ), before & ~held_};
}

} // namespace korvane
