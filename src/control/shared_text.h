// A text property that the window thread writes while workers read it. Numbers and switches are plain atomics.
#pragma once

#include "com/base.h"
#include "foundation/os/sync.h"

#include <optional>

namespace korvane {

class SharedText {
public:
    SharedText() = default;
    SharedText(const wchar_t* text) : text_(text) {}

    void operator=(std::wstring_view text) { Store(std::wstring{text}); }
    // From a BSTR, which may be null.
    void operator=(const wchar_t* text) { Store(text ? std::optional<std::wstring>{text} : std::nullopt); }
    // Cuts the text to a length, and ignores a null one.
    void SetBounded(const wchar_t* text, size_t maxLength)
    {
        if (text)
            *this = com::View(text).substr(0, maxLength);
    }

    std::wstring Get() const { return Stored().value_or(L""); }
    std::string Ansi() const { return com::ToAnsi(Get()); }
    bool Empty() const
    {
        const Lock guard{lock_};
        return !text_ || text_->empty();
    }
    // Nothing for a text that was never set; only the property stream tells that from an empty one.
    std::optional<std::wstring> Stored() const
    {
        const Lock guard{lock_};
        return text_;
    }

private:
    void Store(std::optional<std::wstring> text)
    {
        const Lock guard{lock_};
        text_.swap(text);
    }

    mutable CritSec lock_;
    std::optional<std::wstring> text_;
};

} // namespace korvane
