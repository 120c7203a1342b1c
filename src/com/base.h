// Owner types for what COM hands around, and the guard that keeps exceptions from leaving a COM call.
// Allocation failures throw std::bad_alloc, which Guarded() turns into E_OUTOFMEMORY.
#pragma once

#include "foundation/os/owner.h"

#include <ole2.h>

#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace korvane::com {

template <typename Body>
HRESULT Guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

constexpr VARIANT_BOOL ToVariantBool(bool value)
{
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// Empty when the object is null or lacks the interface.
template <typename Interface>
ComPtr<Interface> Query(IUnknown* object)
{
    ComPtr<Interface> found;
    if (object && FAILED(object->QueryInterface(__uuidof(Interface), found.putVoid())))
        found.release();
    return found;
}

// A BSTR up to its first NUL; null counts as empty.
inline std::wstring_view View(const wchar_t* text)
{
    return text ? std::wstring_view{text} : std::wstring_view{};
}

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::wstring_view text);
    Bstr(Bstr&& other) noexcept : text_(other.Detach()) {}
    Bstr& operator=(Bstr other) noexcept
    {
        std::swap(text_, other.text_);
        return *this;
    }
    ~Bstr() { SysFreeString(text_); }

    BSTR Get() const { return text_; }
    BSTR Detach() { return std::exchange(text_, nullptr); }
    // For an in-and-out parameter, or an out parameter while this is null.
    BSTR* Address() { return &text_; }

private:
    BSTR text_ = nullptr;
};

class Variant : public VARIANT {
public:
    Variant() : VARIANT{} {}
    Variant(long value);
    Variant(int value) : Variant(long{value}) {}
    Variant(bool value);
    Variant(std::wstring_view text);
    Variant(const wchar_t* text) : Variant(View(text)) {}
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept : VARIANT(other.Detach()) {}
    Variant& operator=(Variant other) noexcept;
    ~Variant() { VariantClear(this); }

    // These refer to the caller's value and own nothing.
    static Variant Reference(VARIANT* value);
    static Variant Reference(BSTR* text);

    // Arrays whose indexes start at 0.
    static Variant Array(VARTYPE element, ULONG count);
    static Variant Array(VARTYPE element, ULONG rows, ULONG columns);
    static Variant ArrayOf(std::span<const Variant> elements);
    static Variant ArrayOf(std::span<const uint8_t> bytes);

    // Hands the value over, to an out parameter for one.
    VARIANT Detach();
};
static_assert(sizeof(Variant) == sizeof(VARIANT), "arrays of Variant are passed as arrays of VARIANT");

// The array in a VARIANT, also behind the references that scripts add. Null unless its elements have that type.
SAFEARRAY* ArrayIn(const VARIANT* value, VARTYPE element);

// Keeps an array locked and shows its elements, the first index running fastest.
template <typename Element>
class ArrayAccess {
public:
    explicit ArrayAccess(SAFEARRAY* array)
    {
        void* data = nullptr;
        if (!array || array->cbElements != sizeof(Element) || FAILED(SafeArrayAccessData(array, &data)))
            return;
        array_ = array;
        size_t count = data && array->cDims ? 1 : 0;
        for (const SAFEARRAYBOUND& bound : std::span{&array->rgsabound[0], array->cDims})
            count *= bound.cElements;
        elements_ = {static_cast<Element*>(data), count};
    }
    ArrayAccess(const ArrayAccess&) = delete;
    ~ArrayAccess()
    {
        if (array_)
            SafeArrayUnaccessData(array_);
    }

    explicit operator bool() const { return array_ != nullptr; }
    std::span<Element> Elements() const { return elements_; }

private:
    SAFEARRAY* array_ = nullptr;
    std::span<Element> elements_;
};

std::string ToAnsi(std::wstring_view text, UINT codePage = CP_ACP);
// Empty when the code page is unknown, or `flags` has MB_ERR_INVALID_CHARS and the text is not valid in it.
std::wstring ToWide(std::string_view text, UINT codePage = CP_ACP, DWORD flags = 0);

} // namespace korvane::com
