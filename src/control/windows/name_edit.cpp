/*
 * Keeps a region's name within its permitted characters and byte length while it is typed or
 * pasted. WM_CHAR goes through Admits and WM_PASTE through Paste, and both ask Fitting how much of
 * the new text has room. Name checks the result once more when it is read.
 */
#include "control/windows/name_edit.h"

#include "com/base.h"
#include "control/windows/regions/region_name.h"
#include "control/windows/regions/region_pages.h"

#include <algorithm>
#include <cwchar>

namespace korvane {
namespace {

constexpr size_t kLongestText = 512;

// Returns how much was copied.
size_t CopyClipboardText(HWND owner, wchar_t (&text)[kLongestText])
{
    if (!OpenClipboard(owner))
        return 0;
    size_t length = 0;
    const HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (const auto* held = static_cast<const wchar_t*>(data ? GlobalLock(data) : nullptr)) {
        // The block's size bounds the search, since the data may lack a terminator. The copy gets
        // none either, so callers must use the returned length.
        length = wcsnlen(held, std::min<size_t>(GlobalSize(data) / sizeof(wchar_t), kLongestText));
        std::copy_n(held, length, text);
        GlobalUnlock(data);
    }
    CloseClipboard();
    return length;
}

} // namespace

std::wstring CNameEdit::Text() const
{
    wchar_t text[kLongestText]{};
    GetWindowTextW(Handle(), text, kLongestText);
    return text;
}

std::string CNameEdit::Name() const
{
    // Input methods put text in without a WM_CHAR, and some code pages take more bytes than were counted.
    std::wstring text = Text();
    std::erase_if(text, [](wchar_t character) { return character < L' '; });
    // Cuts whole characters from the end, because the bytes for each depend on the code page.
    while (com::ToAnsi(text).size() > kMaxRegionNameBytes)
        text.pop_back();
    return com::ToAnsi(text);
}

std::wstring CNameEdit::Fitting(std::wstring_view offered) const
{
    const DWORD selection = SendMessageW(Handle(), EM_GETSEL, 0, 0);
    // The low word is the selection's start and the high word its end; the selection matters
    // because new text replaces it.
    return FitIntoName(Text(), LOWORD(selection), HIWORD(selection), offered);
}

bool CNameEdit::Admits(wchar_t typed) const
{
    if (typed < L' ') // backspace and the clipboard's keys
        return true;
    if (!IsNameCharacter(typed))
        return false;
    if (!Fitting({&typed, 1}).empty())
        return true;
    // The rest of a word that no longer fits goes with it.
    for (MSG waiting; PeekMessageW(&waiting, Handle(), WM_CHAR, WM_CHAR, PM_REMOVE);) {
        // PeekMessage returns WM_QUIT whatever the filter. Once removed it has to be posted again,
        // or the thread's message loop would not end.
        if (waiting.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(waiting.wParam));
            break;
        }
    }
    return false;
}

void CNameEdit::Paste() const
{
    wchar_t offered[kLongestText];
    const std::wstring fitting = Fitting({offered, CopyClipboardText(Handle(), offered)});
    // Replaces the same selection that Fitting reckoned with, and TRUE lets the user undo it.
    if (!fitting.empty())
        SendMessageW(Handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(fitting.c_str()));
}

com::Handled CNameEdit::OnMessage(const com::Message& message)
{
    switch (message.id) {
    // Returning 0 swallows the character; kUnhandled lets the edit control insert it.
    case WM_CHAR: return Admits(static_cast<wchar_t>(message.wParam)) ? com::kUnhandled : com::Handled{0};
    case WM_PASTE: Paste(); return 0;
    default: return com::kUnhandled;
    }
}

} // namespace korvane
