// Guards the edit field that holds a region's name against typed and pasted text that the server cannot keep. Use it
// with Subclass(). Window thread only.
#pragma once

#include "com/window.h"

#include <string>

namespace korvane {

class CNameEdit final : public com::Window {
public:
    // In the system's code page, cut to what the server keeps.
    std::string Name() const;

private:
    com::Handled OnMessage(const com::Message& message) override;
    std::wstring Text() const;
    std::wstring Fitting(std::wstring_view offered) const;
    bool Admits(wchar_t typed) const;
    void Paste() const;
};

} // namespace korvane
