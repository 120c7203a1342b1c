// The two texts of the caption. They are made for every picture, so nothing here allocates.
#pragma once

#include "avsync/avsync_types.h"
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

// The server's own title, then for 3K and 7K servers the transport and the media: "Lobby(UDP-AV)".
CaptionText GetTitleText(const CKorvaneCtrl& ctrl, std::wstring_view serverText);
CaptionText FormatDateTimeText(const CKorvaneCtrl& ctrl, const std::tm& time);
// "12:34" while the duration is under an hour, else "00:12:34".
CaptionText FormatPlaybackTime(uint32_t seconds, uint32_t duration);
// "A", "V" or "AV"; sound counts only where it can be played.
const wchar_t* MediaLetters(const CKorvaneCtrl& ctrl);

} // namespace korvane
