// Owner types for the Windows handles and interfaces that the engine's back ends hold. For the Windows build only.
#pragma once

#include "avsync/picture/rect.h"

#include <windows.h>

#include <memory>
#include <type_traits>

namespace korvane {

template <auto Close>
struct CloseWith {
    template <typename Handle>
    void operator()(Handle handle) const
    {
        Close(handle);
    }
};

template <typename Handle, auto Close>
using HandleOwner = std::unique_ptr<std::remove_pointer_t<Handle>, CloseWith<Close>>;

using LibraryOwner = HandleOwner<HMODULE, FreeLibrary>;

struct ReleaseInterface {
    template <typename Interface>
    void operator()(Interface* object) const
    {
        object->Release();
    }
};

template <typename Interface>
using ComOwner = std::unique_ptr<Interface, ReleaseInterface>;

// An out parameter that hands what it received to its owner at the end of the full expression.
template <typename Interface>
class Receive {
public:
    explicit Receive(ComOwner<Interface>& owner) : owner_{owner} {}
    ~Receive() { owner_.reset(received_); }
    operator Interface**() { return &received_; }

private:
    ComOwner<Interface>& owner_;
    Interface* received_ = nullptr;
};

template <typename Function>
Function FindExport(HMODULE library, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// The DLL, or program, that this code is part of.
inline HMODULE OwnModule()
{
    static const char anchor = 0;
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, &anchor,
                       &module);
    return module;
}

inline Rect ToRect(const RECT& rect)
{
    return {rect.left, rect.top, rect.right, rect.bottom};
}

inline RECT ToWindowsRect(const Rect& rect)
{
    return {rect.left, rect.top, rect.right, rect.bottom};
}

} // namespace korvane
