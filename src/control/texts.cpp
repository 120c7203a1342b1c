#include "control/texts.h"

#include "control/windows_face.h"
#include "foundation/base/text.h"

namespace korvane {
namespace {

constexpr LONG kBadTextIndex = 1421;
constexpr LONG kTextTooLong = 1422;
constexpr size_t kMaxTextLength = 255;
constexpr size_t kMaxLanguageLength = 10;
constexpr int kTextHeight = 14;
constexpr int kCaptionTextHeight = 15;

GdiObject<HFONT> MakeFont(LONG height, BYTE charset, std::wstring_view face = {}, BYTE pitchAndFamily = 0)
{
    LOGFONTW font{.lfHeight = height, .lfWeight = FW_MEDIUM, .lfCharSet = charset, .lfPitchAndFamily = pitchAndFamily};
    face.copy(font.lfFaceName, LF_FACESIZE - 1);
    return GdiObject<HFONT>{CreateFontIndirectW(&font)};
}

BYTE AmbientCharset(const CKorvaneCtrl& ctrl)
{
    SHORT charset = ANSI_CHARSET;
    const com::Variant ambient = ctrl.AmbientProperty(DISPID_AMBIENT_FONT, VT_UNKNOWN);
    if (const auto font = com::Query<IFont>(ambient.vt == VT_UNKNOWN ? ambient.punkVal : nullptr))
        font->get_Charset(&charset);
    return static_cast<BYTE>(charset);
}

LCID LocaleOfCharset(BYTE charset)
{
    switch (charset) {
    case SHIFTJIS_CHARSET: return MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
    case CHINESEBIG5_CHARSET: return MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL);
    case HANGUL_CHARSET:
    case JOHAB_CHARSET: return MAKELANGID(LANG_KOREAN, SUBLANG_DEFAULT);
    default: return GetThreadLocale();
    }
}

// A lone last digit is left out, and a zero byte ends the text.
std::string TextFromHex(std::string_view hex)
{
    const std::vector<uint8_t> bytes = BytesFromHex(hex.substr(0, hex.size() / 2 * 2));
    return {bytes.begin(), std::ranges::find(bytes, 0)};
}

LONG StoreSlot(TextState& texts, LONG index, std::wstring_view given, TextState::Slot slot)
{
    if (index < 0 || index >= TextState::kSlotCount)
        return kBadTextIndex;
    if (given.size() > kMaxTextLength)
        return kTextTooLong;
    const Lock guard{texts.lock};
    texts.slots[index] = std::move(slot);
    return kDone;
}

} // namespace

std::wstring GetLangText(const CKorvaneCtrl& ctrl, Text id)
{
    const TextState& texts = ctrl.texts;
    const Lock guard{texts.lock};
    if (const auto index = static_cast<unsigned>(id); texts.useSlots && index < kTextCount) {
        if (const auto* wide = std::get_if<std::wstring>(&texts.slots[index]))
            return *wide;
        if (const auto* bytes = std::get_if<std::string>(&texts.slots[index]))
            return com::ToWide(*bytes, texts.codePage);
    }
    return EnglishText(id);
}

std::wstring FormatLangText(const CKorvaneCtrl& ctrl, Text id, std::wstring_view argument)
{
    std::wstring text = GetLangText(ctrl, id);
    if (const size_t at = text.find(L"%s"); at != text.npos)
        text.replace(at, 2, argument);
    return text;
}

int LangMessageBox(CKorvaneCtrl& ctrl, Text text, Text caption, UINT style)
{
    const std::wstring body = GetLangText(ctrl, text);
    const std::wstring title = GetLangText(ctrl, caption);
    if (body.empty() || title.empty())
        return 0;
    const auto alive = ctrl.KeepAlive();
    return MessageBoxW(ctrl.ControlWindow(), body.c_str(), title.c_str(), style);
}

void DrawTextClipped(HDC dc, const RECT& area, std::wstring_view text)
{
    SetBkMode(dc, TRANSPARENT);
    ExtTextOutW(dc, area.left, area.top, ETO_CLIPPED, &area, text.data(), text.size(), nullptr);
}

HFONT GetCaptionFont(const CKorvaneCtrl& ctrl)
{
    return ctrl.texts.captionFont.get();
}

HFONT GetEditorFont(const CKorvaneCtrl& ctrl)
{
    return ctrl.texts.editorFont.get();
}

HFONT GetLangFont(const CKorvaneCtrl& ctrl)
{
    return ctrl.texts.languageFont.get();
}

void CreateAmbientFonts(CKorvaneCtrl& ctrl)
{
    TextState& texts = ctrl.texts;
    const BYTE charset = AmbientCharset(ctrl);
    texts.locale = LocaleOfCharset(charset);
    SetThreadLocale(texts.locale);
    texts.editorFont = MakeFont(charset == SHIFTJIS_CHARSET ? kCaptionTextHeight : kTextHeight, charset);
    texts.captionFont = MakeFont(kCaptionTextHeight, charset);
    if (!texts.languageFont)
        texts.languageFont = MakeFont(kTextHeight, ANSI_CHARSET, L"Verdana");
}

void DeleteAmbientFonts(CKorvaneCtrl& ctrl)
{
    ctrl.texts.captionFont.reset();
    ctrl.texts.editorFont.reset();
}

void ApplyTexts(CKorvaneCtrl& ctrl)
{
    if (!ctrl.ControlWindow())
        return;
    ctrl.windowsFace.ApplyTexts();
}

KORVANE_GETTER(BSTR, ControlVersion, texts.version)
KORVANE_GETTER(BSTR, Language, texts.language)

STDMETHODIMP CKorvaneCtrl::put_Language(BSTR newVal)
{
    return Run([&] {
        texts.language.SetBounded(newVal, kMaxLanguageLength);
        if (!com::View(newVal).empty())
            ApplyTexts(*this);
    });
}

STDMETHODIMP CKorvaneCtrl::get_EnglishString(LONG lIndex, BSTR* pVal)
{
    return Getter(pVal, [&] { return EnglishText(static_cast<Text>(lIndex)); });
}

STDMETHODIMP CKorvaneCtrl::SetLangString(LONG lIndex, BSTR strUnicode, LONG* plRet)
{
    const std::wstring_view text = com::View(strUnicode);
    return Method(plRet, [&] { return StoreSlot(texts, lIndex, text, std::wstring{text}); });
}

STDMETHODIMP CKorvaneCtrl::SetLangStringHex(LONG lIndex, BSTR strValue, LONG* plRet)
{
    const std::wstring_view hex = com::View(strValue);
    return Method(plRet, [&] { return StoreSlot(texts, lIndex, hex, TextFromHex(com::ToAnsi(hex))); });
}

STDMETHODIMP CKorvaneCtrl::SetGivenLangInfo(LONG lCodePage, LONG lFontSize, LONG lCharSet, VARIANT_BOOL bPitch,
                                            VARIANT_BOOL bSwiss, BSTR strFontName, LONG* plRet)
{
    return Method(plRet, [&] {
        {
            const Lock guard{texts.lock};
            texts.useSlots = true;
            texts.codePage = lCodePage;
        }
        // The windows hold the old font until they are given the new one.
        const BYTE pitchAndFamily = (bPitch ? VARIABLE_PITCH : 0) | (bSwiss ? FF_SWISS : 0);
        const GdiObject<HFONT> old =
            std::exchange(texts.languageFont,
                          MakeFont(lFontSize, static_cast<BYTE>(lCharSet), com::View(strFontName), pitchAndFamily));
        ApplyTexts(*this);
    });
}

} // namespace korvane
