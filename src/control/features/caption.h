// The two texts of the caption. They are made for every picture, so nothing here allocates.
#pragma once

#include "avsync/avsync_types.h"
#include "control/family.h"
#include "control/korvane_ctrl.h"

#include <array>

namespace korvane {

// A short text that drops what does not fit.
class CaptionText {
public:
    CaptionText& operator+=(std::wstring_view text)
    {
        length_ += text.copy(text_.data() + length_, text_.size() - length_);
        return *this;
    }
    operator std::wstring_view() const { return {text_.data(), length_}; }

private:
    std::array<wchar_t, 320> text_;
    size_t length_ = 0;
};

// What the caption tells of the control: the server's family, how the connection runs, and whether the host talks.
// Read on every picture, so each member reads one field as it stands. Built around the control by its callers.
class CaptionReach {
public:
    explicit CaptionReach(const CKorvaneCtrl& ctrl) : ctrl_(ctrl) {}

    bool IsEffectiveFamily(Family family) const;
    bool PacketInput() const;
    bool IsSingleJpegMode() const;
    LONG MediaOption() const;
    bool SiteReady() const;
    bool ReadSettingByParam() const;
    EConnProtocol CurrentProtocol() const;
    EMediaType CurrentMedia() const;
    bool EnableSsl() const;
    bool IsTalking() const;

private:
    const CKorvaneCtrl& ctrl_;
};

// UserDateFormat and DisplayTimeFormat.
struct DateTimeStyle {
    bool userDateFormat = false;
    EDisplayTimeFormat timeFormat = eTimeFmtNormal;
};

// The server's own title, then for 3K and 7K servers the transport and the media: "Lobby(UDP-AV)".
CaptionText GetTitleText(CaptionReach reach, std::wstring_view serverText);
CaptionText FormatDateTimeText(DateTimeStyle style, const std::tm& time);
// "12:34" while the duration is under an hour, else "00:12:34".
CaptionText FormatPlaybackTime(uint32_t seconds, uint32_t duration);
// "A", "V" or "AV"; sound counts only where it can be played.
const wchar_t* MediaLetters(CaptionReach reach);

} // namespace korvane
