// The user-interface texts in the host's language, and the fonts that show them. Any thread may read a text; the
// caption font lives as long as the window, and so as long as the channel that draws with it.
#pragma once

#include "com/gdi.h"
#include "control/korvane_ctrl.h"
#include "control/text_ids.h"

#include <array>
#include <variant>

namespace korvane {

struct TextState {
    static constexpr int kSlotCount = 200;
    // Still English, a translation, or its bytes in a code page that may be named later.
    using Slot = std::variant<std::monostate, std::wstring, std::string>;

    SharedText language{L"Auto"};
    SharedText version{L""};

    mutable CritSec lock; // guards the next three
    std::array<Slot, kSlotCount> slots;
    bool useSlots = false;
    UINT codePage = CP_ACP;

    std::atomic<LCID> locale{LOCALE_USER_DEFAULT};
    GdiObject<HFONT> captionFont;
    GdiObject<HFONT> editorFont;
    GdiObject<HFONT> languageFont;
};

std::wstring GetLangText(const CKorvaneCtrl& ctrl, Text id);
// With `argument` in place of the text's first "%s". Translations come from the host, so they are never printf formats.
std::wstring FormatLangText(const CKorvaneCtrl& ctrl, Text id, std::wstring_view argument);
// 0, without a box, when either text is empty.
int LangMessageBox(CKorvaneCtrl& ctrl, Text text, Text caption, UINT style = MB_OK);

// At the area's top-left corner, on a transparent background.
void DrawTextClipped(HDC dc, const RECT& area, std::wstring_view text);

HFONT GetCaptionFont(const CKorvaneCtrl& ctrl);
HFONT GetEditorFont(const CKorvaneCtrl& ctrl);
HFONT GetLangFont(const CKorvaneCtrl& ctrl);

void CreateAmbientFonts(CKorvaneCtrl& ctrl);
void DeleteAmbientFonts(CKorvaneCtrl& ctrl);
// Gives the editors and the bar the current texts and font.
void ApplyTexts(CKorvaneCtrl& ctrl);

} // namespace korvane
