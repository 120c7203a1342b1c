// The one owner type for what the system hands out and must be given back: kernel handles, GDI objects, registry keys,
// modules, WinINet handles, device contexts, and references to COM objects.
//
// Owner<Handle, Close, Invalid> holds one handle, moves but never copies, and calls Close on it when it is replaced or
// destroyed. A handle may be closed by another thread while one is blocked in a call on it, which is how such a call
// is interrupted, so the handle is kept in an atomic. ComPtr<Interface> holds one reference to a COM object; copying it
// adds a reference. Neither is thread-safe beyond that.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace korvane {

// `Close` is anything that can be called with the handle. `Invalid` is the value that stands for no handle: null, or
// for instance -1 for what CreateFile returns on failure.
template <typename Handle, auto Close, auto Invalid = std::intptr_t{0}>
class Owner {
public:
    static Handle None() noexcept
    {
        if constexpr (std::is_pointer_v<Handle>)
            return reinterpret_cast<Handle>(static_cast<std::intptr_t>(Invalid));
        else
            return static_cast<Handle>(Invalid);
    }

    Owner() noexcept = default;
    explicit Owner(Handle handle) noexcept : handle_{handle} {}
    Owner(Owner&& other) noexcept : handle_{other.release()} {}
    Owner& operator=(Owner&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() { reset(); }

    Handle get() const noexcept { return handle_.load(); }
    explicit operator bool() const noexcept { return get() != None(); }

    // Gives up the handle without closing it.
    Handle release() noexcept { return handle_.exchange(None()); }
    void reset(Handle handle = None()) noexcept
    {
        if (const Handle old = handle_.exchange(handle); old != None() && old != handle)
            Close(old);
    }

    // For an out parameter: closes what is held, and takes what the call left at the end of the full expression.
    class Receiver {
    public:
        explicit Receiver(Owner& owner) noexcept : owner_{owner} {}
        Receiver(const Receiver&) = delete;
        ~Receiver() { owner_.reset(received_); }
        operator Handle*() noexcept { return &received_; }

    private:
        Owner& owner_;
        Handle received_ = None();
    };
    Receiver put() noexcept
    {
        reset();
        return Receiver{*this};
    }

private:
    std::atomic<Handle> handle_{None()};
};

// One reference to a COM object, or to anything else with AddRef and Release.
template <typename Interface>
class ComPtr {
public:
    ComPtr() noexcept = default;
    // Takes over the caller's reference.
    explicit ComPtr(Interface* object) noexcept : object_{object} {}
    // Adds a reference of its own.
    static ComPtr Share(Interface* object) noexcept
    {
        if (object)
            object->AddRef();
        return ComPtr{object};
    }

    ComPtr(const ComPtr& other) noexcept : ComPtr{Share(other.object_)} {}
    ComPtr(ComPtr&& other) noexcept : object_{other.release()} {}
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComPtr() { reset(); }

    Interface* get() const noexcept { return object_; }
    Interface* operator->() const noexcept { return object_; }
    Interface& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    // Gives up the reference without releasing it: to hand it to a caller, for instance.
    Interface* release() noexcept { return std::exchange(object_, nullptr); }
    void reset(Interface* adopted = nullptr) noexcept
    {
        if (Interface* old = std::exchange(object_, adopted))
            old->Release();
    }

    // For an out parameter.
    Interface** put() noexcept
    {
        reset();
        return &object_;
    }
    void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

private:
    Interface* object_ = nullptr;
};

#ifdef _WIN32
using KernelHandle = Owner<HANDLE, CloseHandle>;
// What CreateFile and FindFirstFile return, which is INVALID_HANDLE_VALUE on failure.
using FileHandleOwner = Owner<HANDLE, CloseHandle, -1>;
using FindHandle = Owner<HANDLE, FindClose, -1>;
using ModuleHandle = Owner<HMODULE, FreeLibrary>;
using RegistryKey = Owner<HKEY, RegCloseKey>;
template <typename Object>
using GdiObject = Owner<Object, DeleteObject>;
using MemoryDcHandle = Owner<HDC, DeleteDC>;

// The device context of a window's client area, or of the screen for a null window. Null when the window is gone.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_{window}, dc_{GetDC(window)} {}
    ~WindowDc()
    {
        if (dc_)
            ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;

    operator HDC() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};
#endif

} // namespace korvane
