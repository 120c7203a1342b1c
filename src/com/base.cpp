#include "com/base.h"

#include <algorithm>

namespace korvane::com {
namespace {

Variant MakeArray(VARTYPE element, std::span<SAFEARRAYBOUND> bounds)
{
    SAFEARRAY* array = SafeArrayCreate(element, bounds.size(), bounds.data());
    if (!array)
        throw std::bad_alloc{};
    Variant value;
    value.vt = VT_ARRAY | element;
    value.parray = array;
    return value;
}

} // namespace

Bstr::Bstr(std::wstring_view text) : text_(SysAllocStringLen(text.data(), text.size()))
{
    if (!text_)
        throw std::bad_alloc{};
}

Variant::Variant(long value) : Variant()
{
    vt = VT_I4;
    lVal = value;
}

Variant::Variant(bool value) : Variant()
{
    vt = VT_BOOL;
    boolVal = ToVariantBool(value);
}

Variant::Variant(std::wstring_view text) : Variant()
{
    bstrVal = Bstr{text}.Detach();
    vt = VT_BSTR;
}

Variant::Variant(const Variant& other) : Variant()
{
    if (FAILED(VariantCopy(this, const_cast<Variant*>(&other))))
        throw std::bad_alloc{};
}

Variant& Variant::operator=(Variant other) noexcept
{
    std::swap<VARIANT>(*this, other);
    return *this;
}

Variant Variant::Reference(VARIANT* value)
{
    Variant reference;
    reference.vt = VT_BYREF | VT_VARIANT;
    reference.pvarVal = value;
    return reference;
}

Variant Variant::Reference(BSTR* text)
{
    Variant reference;
    reference.vt = VT_BYREF | VT_BSTR;
    reference.pbstrVal = text;
    return reference;
}

Variant Variant::Array(VARTYPE element, ULONG count)
{
    SAFEARRAYBOUND bounds[] = {{count, 0}};
    return MakeArray(element, bounds);
}

Variant Variant::Array(VARTYPE element, ULONG rows, ULONG columns)
{
    SAFEARRAYBOUND bounds[] = {{rows, 0}, {columns, 0}};
    return MakeArray(element, bounds);
}

Variant Variant::ArrayOf(std::span<const Variant> elements)
{
    Variant array = Array(VT_VARIANT, elements.size());
    std::ranges::copy(elements, static_cast<Variant*>(array.parray->pvData));
    return array;
}

Variant Variant::ArrayOf(std::span<const uint8_t> bytes)
{
    Variant array = Array(VT_UI1, bytes.size());
    std::copy_n(bytes.data(), bytes.size(), static_cast<uint8_t*>(array.parray->pvData));
    return array;
}

VARIANT Variant::Detach()
{
    return std::exchange(static_cast<VARIANT&>(*this), VARIANT{});
}

SAFEARRAY* ArrayIn(const VARIANT* value, VARTYPE element)
{
    if (value && value->vt == (VT_BYREF | VT_VARIANT))
        value = value->pvarVal;
    if (!value || (value->vt & ~VT_BYREF) != (VT_ARRAY | element))
        return nullptr;
    if (value->vt & VT_BYREF)
        return value->pparray ? *value->pparray : nullptr;
    return value->parray;
}

std::string ToAnsi(std::wstring_view text, UINT codePage)
{
    std::string ansi(WideCharToMultiByte(codePage, 0, text.data(), text.size(), nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), text.size(), ansi.data(), ansi.size(), nullptr, nullptr);
    return ansi;
}

std::wstring ToWide(std::string_view text, UINT codePage, DWORD flags)
{
    std::wstring wide(MultiByteToWideChar(codePage, flags, text.data(), text.size(), nullptr, 0), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), text.size(), wide.data(), wide.size());
    return wide;
}

} // namespace korvane::com
