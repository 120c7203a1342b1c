#include "control/display.h"

#include "control/features/engine.h"
#include "control/windows_face.h"

#include <algorithm>

namespace korvane {
namespace {

namespace Option = channel_option;

void ApplyDecoding(CKorvaneCtrl& ctrl)
{
    const DisplayState& display = ctrl.display;
    const auto tearing = display.antiTearing ? AvSyncAntiTearing::TallPictures : AvSyncAntiTearing::Off;
    SetChannelOption(ctrl, Option::AntiTearing{tearing});
    SetChannelOption(ctrl, Option::Deinterlace{display.deinterlace});
    SetChannelOption(ctrl, Option::Deblocking{display.deblocking});
    SetChannelOption(ctrl, Option::DisplayPeriod{.period = display.displayPeriod});
    SetChannelOption(ctrl, Option::JpegQuality{static_cast<uint32_t>(display.jpegQuality.load())});
}

void ApplySwitches(CKorvaneCtrl& ctrl)
{
    SetChannelConfig(ctrl, {.mask = kAvSyncConfigDisplayOn | kAvSyncConfigMotionFrames,
                            .displayOn = ctrl.display.displayOn,
                            .motionFrames = ctrl.display.motionFrames});
}

void ApplyFrame(CKorvaneCtrl& ctrl)
{
    LayoutWindows(ctrl);
    ApplyMargins(ctrl);
}

template <std::atomic<bool> DisplayState::*kSetting, EAvSyncFlag kFlag>
void ApplyEngineFlag(CKorvaneCtrl& ctrl)
{
    CSharedAvSync::SetFlag(kFlag, ctrl.display.*kSetting);
}

constexpr auto ApplyForceGdi = ApplyEngineFlag<&DisplayState::forceGdi, kAvSyncForceGdi>;
constexpr auto ApplyForceNonYuv = ApplyEngineFlag<&DisplayState::forceNonYuv, kAvSyncForceNonYuv>;
constexpr auto ApplyStretchBlt = ApplyEngineFlag<&DisplayState::gdiUseStretchBlt, kAvSyncGdiUseStretchBlt>;
constexpr auto ApplyOnePass = ApplyEngineFlag<&DisplayState::ddrawOnePass, kAvSyncDDrawOnePass>;

} // namespace

void ApplyDisplayOptions(CKorvaneCtrl& ctrl)
{
    ApplyDecoding(ctrl);
    SetChannelOption(ctrl, Option::Decorations{true});
    ApplyStretch(ctrl);
}

void ApplyMargins(CKorvaneCtrl& ctrl)
{
    const AvSyncInsets margins = PictureMargins(ctrl);
    SetChannelOption(ctrl, Option::TopMargin{margins.top});
    SetChannelOption(ctrl, Option::LeftMargin{margins.left});
    SetChannelOption(ctrl, Option::RightMargin{margins.right});
    SetChannelOption(ctrl, Option::BottomMargin{margins.bottom});
}

void ApplyStretch(CKorvaneCtrl& ctrl)
{
    SetChannelOption(ctrl, Option::Stretch{ctrl.display.stretch || ctrl.windowsFace.IsMotionEditMode()});
}

LONG ClampJpegQuality(LONG quality)
{
    return std::clamp<LONG>(quality, 1, 125);
}

KORVANE_PROPERTY(VARIANT_BOOL, DisplayLastImage, display.keepLastImage)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, Display, display.displayOn, ApplySwitches)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, DisplayMotionFrame, display.motionFrames, ApplySwitches)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, Stretch, display.stretch, ApplyStretch)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, Deblocking, display.deblocking, ApplyDecoding)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, Deinterlace, display.deinterlace, ApplyDecoding)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, AntiTearing, display.antiTearing, ApplyDecoding)
KORVANE_APPLIED_PROPERTY(LONG, DisplayPeriod, display.displayPeriod, ApplyDecoding)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, IgnoreBorder, display.ignoreBorder, ApplyFrame)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, IgnoreCaption, display.ignoreCaption, ApplyFrame)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, ForceGDI, display.forceGdi, ApplyForceGdi)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, ForceNonYUV, display.forceNonYuv, ApplyForceNonYuv)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, GDIUseStretchBlt, display.gdiUseStretchBlt, ApplyStretchBlt)
KORVANE_APPLIED_PROPERTY(VARIANT_BOOL, DDrawOnePass, display.ddrawOnePass, ApplyOnePass)
KORVANE_APPLIED_PROPERTY(EControlType, ControlType, display.controlType, ApplyControlType)
KORVANE_GETTER(LONG, JpegQuality, display.jpegQuality)

STDMETHODIMP CKorvaneCtrl::put_JpegQuality(LONG newVal)
{
    display.jpegQuality = ClampJpegQuality(newVal);
    return Run(
        [&] { SetChannelOption(*this, Option::JpegQuality{static_cast<uint32_t>(display.jpegQuality.load())}); });
}

} // namespace korvane
