// A system message box that presses its own default button when nobody answers. It runs on the calling thread.
#pragma once

#include <windows.h>

namespace korvane {

// `countdown`, when given, follows the text with the remaining seconds in place of its "%d". `answered` tells whether
// the user closed the box. A default button that the box does not have is replaced by its first.
int TimedMessageBoxW(UINT style, const wchar_t* text, const wchar_t* caption, UINT timeoutMs, int defaultButton,
                     HWND owner, const wchar_t* countdown = nullptr, bool* answered = nullptr);
int TimedMessageBoxA(UINT style, const char* text, const char* caption, UINT timeoutMs, int defaultButton, HWND owner,
                     const char* countdown = nullptr, bool* answered = nullptr);

} // namespace korvane
