// For tests of warnings, whose message boxes would otherwise wait for a person.
#pragma once

#include "com/base.h"

#include <string>
#include <vector>

namespace korvane::test {

// Answers every message box of this thread, and notes "caption: text".
class BoxWatcher {
public:
    BoxWatcher() : timer_(SetTimer(nullptr, 0, 200, OnTimer)) { seen.clear(); }
    ~BoxWatcher() { KillTimer(nullptr, timer_); }
    static inline std::vector<std::string> seen;

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), Answer, 0); }
    static BOOL CALLBACK Answer(HWND window, LPARAM)
    {
        constexpr int kMessageBoxText = 0xFFFF;
        wchar_t caption[100] = {};
        wchar_t text[200] = {};
        if (IsWindowVisible(window) && GetDlgItemTextW(window, kMessageBoxText, text, std::size(text))) {
            GetWindowTextW(window, caption, std::size(caption));
            seen.push_back(com::ToAnsi(std::wstring{caption} + L": " + text, CP_UTF8));
            SendMessageW(window, WM_COMMAND, IDOK, 0);
        }
        return TRUE;
    }
    UINT_PTR timer_;
};

} // namespace korvane::test
