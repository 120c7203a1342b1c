// The property bag: a page's PARAM elements, or a container's named values. Each goes through its property.
#include "control/korvane_ctrl.h"

namespace korvane {
namespace {

// Hosts rely on the order, in which later entries override earlier ones, and that includes the repeated names.
// clang-format off
constexpr const wchar_t* kBagEntries[] = {
    L"Url", L"RemoteIPAddr", L"RemotePort", L"StreamingBufferTime", L"AntiTearing", L"Url2",
    L"IgnoreSSLCertificate", L"EnableSSL", L"GetMaskEditParmUrl", L"SetMaskEditParmUrl", L"DarwinExtraPath",
    L"FlipMaskWnd", L"MirrorMaskaWnd", L"EnableMD", L"SetMD", L"GetMD", L"MDEditMode", L"SetMDParmUrl",
    L"GetMDParmUrl", L"CurrentControlCam", L"Language", L"Stretch", L"Deblocking", L"UserDateFormat",
    L"DisplayTimeFormat", L"ControlType", L"CurrentControlCam", L"Deinterlace", L"AutoStartConnection", L"AVIPath",
    L"AutoAVISettings", L"AVIVideoFrameRate", L"AVIVideoSizeByStream", L"AVIVideoWidth", L"AVIVideoHeight",
    L"AVIFilePathName", L"AVIManualNaming", L"AVIMaxFileSize", L"AVIMaxFileTimeLength", L"AVIRecordTimeout",
    L"MP4Conversion", L"MP4Path", L"MP4Prefix", L"ControlVersion", L"StretchFullScreen", L"PlayVolume", L"PlayMute",
    L"ClickEventHandler", L"WheelEventHandler", L"BeRightClickEventHandler", L"EnableJoystick",
    L"UpdateJoystickInterval", L"JoystickSpeedLvs", L"MaxLocationSize", L"IndexSize", L"MaxFileSize",
    L"CircularMode", L"PreEventTime", L"PostEventTime", L"EventTypes", L"PanelButtonStyle", L"NamePassOption",
    L"ViewStream", L"EnableRTSPProxy", L"RTSPProxyAddress", L"RTSPProxyPort", L"HTTPProxyType", L"HTTPProxyAddress",
    L"HTTPProxyPort", L"MicVolume", L"MicMute", L"EnableTwoWayAudio", L"EnableMuteWhenTalk", L"DarwinConnection",
    L"HTTPProxyUserName", L"HTTPProxyPassword", L"DecodeSnapShot", L"ServerModelType", L"DisplayErrorMsg",
    L"ReadSettingByParam", L"IgnoreBorder", L"IgnoreCaption", L"ConnectionProtocol", L"MediaType",
    L"DisplayMotionFrame", L"HttpPort", L"DigitalZoomEnableChk", L"DigitalZoomFactor", L"DigitalZoomX",
    L"DigitalZoomY", L"DigitalZoomEnabled", L"MaxDigitalZoomFactor", L"RemoteIDStr", L"TalkButtonStyle",
    L"VideoSize2K", L"VideoQuality2K", L"ControlButtonOpts", L"ControlPort", L"GetMDParmUrl", L"MDEditMode",
    L"SetMDParmUrl", L"Password", L"UserName", L"DigitalInURL", L"DigitalOutURL", L"Display", L"ReconnectionWait",
    L"AutoReconnect", L"UartURL", L"NotifyNewAudio", L"ForceGDI", L"GDIUseStretchBlt", L"DDrawOnePass", L"DecodeAV",
    L"MaxReconnectionCount", L"ConnectionTimeout", L"LeftTitleSpace", L"RightTitleSpace", L"NotifyVideoData",
    L"NotifyImageFormat", L"TitleBarColor", L"TitleTextColor", L"StreamingOption", L"ControlID", L"RegSubKey",
    L"ReadWriteTimeout", L"JpegQuality", L"JpegSecsPerFrame", L"JpegURL", L"BitmapFile", L"NotifyAudioPacket",
    L"NotifyVideoPacket", L"ForceNonYUV", L"DisplayPeriod", L"DBHierarchy", L"AutoServerModelType",
    L"PreBufferMemorySize", L"DisplayLastImage", L"HideConnectIP", L"ParseIPFromUrl", L"PresetURL", L"PtzURL",
    L"RecallURL",
};
// clang-format on

const wchar_t* PropertyOf(const wchar_t* entry)
{
    return com::View(entry) == L"RemotePort" ? L"ControlPort" : entry;
}

// A saved bag holds an empty text for the password, which must not erase the one that Url or RemoteIDStr brought.
bool IsWithheldPassword(const wchar_t* entry, const com::Variant& value)
{
    return com::View(entry) == L"Password" && value.vt == VT_BSTR && com::View(value.bstrVal).empty();
}

} // namespace

HRESULT CKorvaneCtrl::LoadBag(IPropertyBag& bag, IErrorLog* log)
{
    loadingProperties = true;
    for (const wchar_t* entry : kBagEntries) {
        // The present value tells the bag which type is wanted. An entry that is missing, cannot be converted or is
        // read-only changes nothing.
        com::Variant present;
        if (FAILED(GetProperty(PropertyOf(entry), present)))
            continue;
        com::Variant value;
        value.vt = present.vt;
        if (SUCCEEDED(bag.Read(entry, &value, log)) && !IsWithheldPassword(entry, value))
            PutProperty(PropertyOf(entry), value);
    }
    loadingProperties = false;
    return S_OK;
}

HRESULT CKorvaneCtrl::SaveBag(IPropertyBag& bag)
{
    for (const wchar_t* entry : kBagEntries) {
        com::Variant value;
        HRESULT result = GetProperty(PropertyOf(entry), value);
        if (SUCCEEDED(result))
            result = bag.Write(entry, &value);
        if (FAILED(result))
            return result;
    }
    return S_OK;
}

} // namespace korvane
