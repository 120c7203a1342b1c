// The property stream: fifteen sections of little-endian fields without names or lengths, each behind a marker.
// Containers keep it in their documents, so the layout below can only ever grow by new sections at its end.
#include "control/connection.h"
#include "control/display.h"
#include "control/family.h"
#include "control/features/avi.h"
#include "control/features/background.h"
#include "control/features/frames.h"
#include "control/features/media_store.h"
#include "control/features/mp4.h"
#include "control/features/notifications.h"
#include "control/features/overlay.h"
#include "control/features/snapshots.h"
#include "control/features/talk.h"
#include "control/features/volume.h"
#include "control/features/warnings.h"
#include "control/proxy.h"
#include "control/registry_settings.h"
#include "control/server.h"
#include "control/shell/input.h"
#include "control/texts.h"
#include "control/windows/bar.h"
#include "control/windows/full_screen.h"
#include "control/windows/joystick.h"
#include "control/windows/mask_editor.h"
#include "control/windows/motion_editor.h"
#include "control/windows/zoom.h"

#include <functional>
#include <vector>

namespace korvane {
namespace {

constexpr uint32_t kSectionMarker = 0x38145976;
// Counts the terminating null too, so the longest text has 32,767 characters. Loading and saving
// both keep to it.
constexpr uint32_t kMaxTextBytes = 64 * 1024;

using PutText = HRESULT (STDMETHODCALLTYPE IKorvaneCtrl::*)(BSTR);

// A field of two or four bytes, or a text when `text` is set.
struct Field {
    // For a number these are the width in the stream and the value at the time the field was
    // built. A text leaves them at 0, because its length is written in front of it and its content
    // is read only when it is saved.
    size_t size = 0;
    uint32_t value = 0;
    // Set for numbers only; a text is loaded through `put`.
    std::function<void(uint32_t)> load;

    const SharedText* text = nullptr;
    PutText put = nullptr;
};
using Section = std::vector<Field>;

// Loaded straight into its setting, with no effect until that is next used.
Field Flag(std::atomic<bool>& setting)
{
    // True is written as 0xFFFF, the two bytes of VARIANT_TRUE. The cast to 16 bits keeps the sign
    // from spreading into the upper half of `value`. On load any value other than 0 counts as
    // true.
    return {2, static_cast<uint16_t>(com::ToVariantBool(setting)),
            [&setting](uint32_t value) { setting = value != 0; }};
}

// The field keeps a reference to the setting, so it must not outlive the control. A clamp, where
// one is given, is applied on load only; without it the number is stored as it was read.
template <typename Value>
Field Number(std::atomic<Value>& setting, LONG (*clamp)(LONG) = nullptr)
{
    return {4, static_cast<uint32_t>(setting.load()),
            [&setting, clamp](uint32_t value) { setting = static_cast<Value>(clamp ? clamp(value) : value); }};
}

// Loaded through its property.
template <typename Value, typename Argument>
Field Number(CKorvaneCtrl& ctrl, std::atomic<Value>& setting, HRESULT (STDMETHODCALLTYPE IKorvaneCtrl::*put)(Argument))
{
    // The saved value still comes straight from the setting; only loading goes through the
    // property. Its HRESULT is dropped, so a refused value does not stop the fields behind it.
    return {4, static_cast<uint32_t>(setting.load()),
            [&ctrl, put](uint32_t value) { (ctrl.*put)(static_cast<Argument>(value)); }};
}

Field Flag(CKorvaneCtrl& ctrl, std::atomic<bool>& setting, HRESULT (STDMETHODCALLTYPE IKorvaneCtrl::*put)(VARIANT_BOOL))
{
    return {2, static_cast<uint16_t>(com::ToVariantBool(setting)),
            [&ctrl, put](uint32_t value) { (ctrl.*put)(com::ToVariantBool(value != 0)); }};
}

// Keeps the address of the text, not a copy, so the text has to live as long as the field.
Field String(const SharedText& text, PutText put)
{
    return {.text = &text, .put = put};
}

// The order is the file format: moving, adding or resizing a field here would shift all that
// follow it in existing documents. It is also the order of loading, so the host and port given by
// themselves are applied after Url. Fields that pass `c` and a put method run the property's code
// on load, the other numbers and flags only set the value.
Section MainSection(CKorvaneCtrl& c)
{
    using I = IKorvaneCtrl;
    PageTable& urls = c.family.hostUrls;
    return {
        String(c.server.url, &I::put_Url),
        String(c.server.host, &I::put_RemoteIPAddr),
        Number(c, c.server.controlPort, &I::put_ControlPort),
        String(urls[Page::DigitalIn], &I::put_DigitalInURL),
        String(urls[Page::DigitalOut], &I::put_DigitalOutURL),
        Flag(c.display.displayOn),
        Flag(c.motionEditor.editMode),
        String(urls[Page::GetMotion], &I::put_GetMDParmUrl),
        Number(c, c.server.httpPort, &I::put_HttpPort),
        String(c.texts.language, &I::put_Language),
        String(urls[Page::Preset], &I::put_PresetURL),
        String(urls[Page::Ptz], &I::put_PtzURL),
        String(urls[Page::Recall], &I::put_RecallURL),
        Number(c.connection.reconnectionWaitMs),
        Number(c, c.connection.wantedProtocol, &I::put_ConnectionProtocol),
        Flag(c.connection.autoReconnect),
        Number(c.input.clickHandler),
        String(urls[Page::SetMotion], &I::put_SetMDParmUrl),
        Flag(c.display.stretch),
        String(urls[Page::Uart], &I::put_UartURL),
        String(c.server.userName, &I::put_UserName),
        Flag(c.display.deblocking),
        Flag(c.notifications.audio),
        Flag(c.warnings.displayErrorMsg),
        Flag(c.connection.readSettingByParam),
        Flag(c.display.forceGdi),
        Flag(c.display.gdiUseStretchBlt),
        Flag(c.display.ddrawOnePass),
        Flag(c.display.ignoreBorder),
        Flag(c.display.ignoreCaption),
        Number(c.mediaStore.indexSize),
        Number(c.mediaStore.maxFileSize),
        Flag(c.mediaStore.circular),
        Flag(c.overlay.userDateFormat),
        Number(c.overlay.timeFormat),
        Number(c.mediaStore.maxLocationKb, ClampLocationSize),
        Flag(c.zoom.userMayDisable),
        Number(c.zoom.factor),
        Number(c.zoom.x),
        Number(c.zoom.y),
        Flag(c.zoom.enabled),
        Flag(c.frames.decode),
        Number(c.mediaStore.preEventSeconds),
        Number(c.mediaStore.postEventSeconds),
        Number(c.mediaStore.eventTypes),
        Number(c.server.camera, ClampCamera),
        Number(c.display.controlType),
        Number(c.connection.connectTimeoutMs),
        Number(c.overlay.leftTitleSpace),
        Number(c.overlay.rightTitleSpace),
        Flag(c.notifications.videoData),
        Number(c.notifications.imageFormat),
        Number(c.overlay.titleBarColor),
        Number(c.overlay.titleTextColor),
        Number(c.registry.streamingOption),
        Number(c, c.registry.controlId, &I::put_ControlID),
        String(c.registry.subKey, &I::put_RegSubKey),
        Number(c.connection.readWriteTimeoutMs),
        Number(c.registry.playVolume, ClampVolume),
        Number(c.registry.playMute),
        Number(c.display.jpegQuality, ClampJpegQuality),
        Number(c.registry.jpegSecsPerFrame),
        String(urls[Page::Jpeg], &I::put_JpegURL),
        Number(c.registry.root),
        Flag(c.input.wheelHandler),
        String(c.registry.aviPath, &I::put_AVIPath),
        Number(c.bar.panelButtonStyle),
        String(c.background.file, &I::put_BitmapFile),
        Flag(c.avi.autoSettings),
        Number(c.avi.frameRate, ClampAviFrameRate),
        Flag(c.avi.sizeByStream),
        Number(c.avi.width, ClampAviSide),
        Number(c.avi.height, ClampAviSide),
        Number(c, c.family.modelType, &I::put_ServerModelType),
    };
}

// These two belong to the whole process, and of the second the stream holds the low half only.
Field DatabaseHierarchy(CKorvaneCtrl& ctrl)
{
    // The value is read through the property now and written through it on load. A loaded 0xFFFF
    // narrows back to VARIANT_TRUE.
    VARIANT_BOOL present = VARIANT_FALSE;
    ctrl.get_DBHierarchy(&present);
    return {2, static_cast<uint16_t>(present), [&ctrl](uint32_t value) { ctrl.put_DBHierarchy(value); }};
}

Field PreBufferMemorySize(CKorvaneCtrl& ctrl)
{
    LONG present = 0;
    ctrl.get_PreBufferMemorySize(&present);
    // The high half is the one found when the field was built, and a load puts it back together
    // with the stored low half. With 0x00020010 present and 0x0040 in the stream, the property is
    // set to 0x00020040.
    return {2, LOWORD(present),
            [&ctrl, present](uint32_t value) { ctrl.put_PreBufferMemorySize(MAKELONG(value, HIWORD(present))); }};
}

// Builds the whole layout anew for each load or save, with the numbers as they are at that moment.
// Some settings occur twice: the motion edit mode and the two motion URLs are in the first section
// and again in a later one, so the later value wins when both are present.
std::vector<Section> Sections(CKorvaneCtrl& c)
{
    using I = IKorvaneCtrl;
    // Takes the place of the proxy password when saving. The field itself must stay, since a load
    // finds fields by position alone. It is static because the fields keep its address after this
    // function returns.
    static const SharedText kNeverSaved;
    return {
        MainSection(c),
        {Flag(c.notifications.audioPackets), Flag(c.notifications.videoPackets), Number(c.connection.videoSize2K),
         Number(c.connection.videoQuality2K), Number(c.registry.micMute), Number(c.bar.buttons)},
        {Number(c, c.connection.wantedMedia, &I::put_MediaType), Flag(c.display.motionFrames)},
        {Flag(c.display.forceNonYuv), Number(c.display.displayPeriod), DatabaseHierarchy(c),
         Flag(c.family.autoModelType), PreBufferMemorySize(c)},
        {String(c.avi.filePathName, &I::put_AVIFilePathName), Flag(c.avi.manualNaming), Number(c.avi.maxFileSize),
         Number(c.avi.maxFileSeconds), Number(c.avi.timeoutSeconds), Flag(c.display.keepLastImage),
         Flag(c.overlay.hideConnectIp)},
        {Number(c.connection.viewStream), Flag(c.connection.darwin)},
        {Flag(c, c.proxy.rtspEnabled, &I::put_EnableRTSPProxy), String(c.proxy.rtspHost, &I::put_RTSPProxyAddress),
         Number(c, c.proxy.rtspPort, &I::put_RTSPProxyPort), Number(c, c.proxy.httpType, &I::put_HTTPProxyType),
         String(c.proxy.httpHost, &I::put_HTTPProxyAddress), Number(c, c.proxy.httpPort, &I::put_HTTPProxyPort),
         String(c.proxy.httpUserName, &I::put_HTTPProxyUserName), String(kNeverSaved, &I::put_HTTPProxyPassword)},
        {Flag(c.talk.twoWayAudio), Flag(c.snapshots.decodeSnapshot)},
        {Flag(c.server.ignoreSslCertificate), Flag(c.server.enableSsl)},
        {Flag(c.display.deinterlace), Number(c.connection.maxReconnections)},
        {Number(c.registry.micVolume, ClampVolume), Flag(c.connection.autoStart), Flag(c.maskEditor.flip),
         Flag(c.maskEditor.mirror), Flag(c.server.parseIpFromUrl)},
        {Flag(c.motionEditor.editMode), String(c.family.hostUrls[Page::GetMotion], &I::put_GetMD),
         String(c.family.hostUrls[Page::SetMotion], &I::put_SetMD),
         String(c.maskEditor.darwinExtraPath, &I::put_DarwinExtraPath)},
        {Flag(c.fullScreen.stretch)},
        {Flag(c.mp4.buttonShown), String(c.registry.mp4Path, &I::put_MP4Path),
         String(c.registry.mp4Prefix, &I::put_MP4Prefix), Flag(c.input.contextMenu), Flag(c.joystick.enabled),
         Number(c.joystick.intervalMs), Number(c.joystick.speedLevels)},
        {Number(c.connection.streamingBufferTime), Flag(c.display.antiTearing), String(c.server.url2, &I::put_Url2),
         Number(c, c.zoom.maxFactor, &I::put_MaxDigitalZoomFactor)},
    };
}

// A stream may report success and still deliver fewer bytes at its end, so the count has to be
// compared as well.
bool ReadExactly(IStream& stream, void* target, ULONG size)
{
    ULONG read = 0;
    return size == 0 || (SUCCEEDED(stream.Read(target, size, &read)) && read == size);
}

struct LoadedValue {
    uint32_t number = 0;
    com::Bstr text;
};

std::optional<LoadedValue> ReadField(IStream& stream, const Field& field)
{
    LoadedValue value;
    // For a text this reads the four-byte length. A number of two bytes fills the low half of the
    // zeroed value, which is right for little-endian data only.
    if (!ReadExactly(stream, &value.number, field.text ? sizeof value.number : field.size))
        return std::nullopt;
    const uint32_t textBytes = field.text ? value.number : 0;
    if (textBytes == 0)
        return value;
    // The length is in bytes and comes from the document, so it is checked before memory is
    // reserved for it. An odd length cannot hold whole characters. Either case fails the section.
    if (textBytes % sizeof(wchar_t) != 0 || textBytes > kMaxTextBytes)
        return std::nullopt;
    std::wstring text(textBytes / sizeof(wchar_t), L'\0');
    if (!ReadExactly(stream, text.data(), textBytes))
        return std::nullopt;
    // The stored terminator is part of `text`; going through c_str() ends the string at the first
    // null and so leaves it out.
    value.text = com::Bstr{text.c_str()};
    return value;
}

// Nothing is applied unless the whole section is there.
bool LoadSection(CKorvaneCtrl& ctrl, IStream& stream, const Section& section)
{
    std::vector<LoadedValue> values;
    for (const Field& field : section) {
        auto value = ReadField(stream, field);
        if (!value)
            return false;
        values.push_back(std::move(*value));
    }
    // Tells the properties called below that they are being loaded, as LoadBag does. It is set
    // only after the reading is complete, so the early return above cannot leave it on.
    ctrl.loadingProperties = true;
    for (size_t index = 0; index < section.size(); ++index) {
        // Values and fields were collected in the same order, so one index serves both. Results of
        // the put methods are ignored, as with the numbers.
        if (const Field& field = section[index]; field.text)
            (ctrl.*field.put)(values[index].text.Get());
        else
            field.load(values[index].number);
    }
    ctrl.loadingProperties = false;
    return true;
}

void Append(std::vector<uint8_t>& bytes, const void* data, size_t size)
{
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

void AppendText(std::vector<uint8_t>& bytes, std::optional<std::wstring> text)
{
    // Cut where a load would refuse it.
    if (text)
        text->resize(std::min(text->size(), kMaxTextBytes / sizeof(wchar_t) - 1));
    // The size includes the terminator: "abc" is written as 8 followed by 8 bytes, and a present
    // but empty text as 2 followed by 2. A text that is absent becomes a bare 0, which ReadField
    // takes as no text.
    const uint32_t size = text ? (text->size() + 1) * sizeof(wchar_t) : 0;
    Append(bytes, &size, sizeof size);
    if (text)
        Append(bytes, text->c_str(), size);
}

} // namespace

HRESULT CKorvaneCtrl::LoadStream(IStream& stream)
{
    // The list is built once, before the first section is applied. When a later section turns out
    // to be cut short, the load fails, but the sections before it keep their effect.
    for (const Section& section : Sections(*this)) {
        // An older writer knew fewer sections.
        uint32_t marker = 0;
        ULONG read = 0;
        if (FAILED(stream.Read(&marker, sizeof marker, &read)))
            return E_FAIL;
        // A missing or different marker ends the load with success, and settings of the remaining
        // sections keep their present values. The bytes read for the marker are not put back.
        if (read != sizeof marker || marker != kSectionMarker)
            break;
        if (!LoadSection(*this, stream, section))
            return E_FAIL;
    }
    return S_OK;
}

HRESULT CKorvaneCtrl::SaveStream(IStream& stream)
{
    // Everything is gathered first and written with one call, so an error while building the
    // sections leaves the stream untouched.
    std::vector<uint8_t> bytes;
    for (const Section& section : Sections(*this)) {
        Append(bytes, &kSectionMarker, sizeof kSectionMarker);
        for (const Field& field : section) {
            if (field.text)
                AppendText(bytes, field.text->Stored());
            else
                Append(bytes, &field.value, field.size);
        }
    }
    ULONG written = 0;
    const HRESULT result = stream.Write(bytes.data(), bytes.size(), &written);
    if (FAILED(result))
        return result;
    // Write can succeed with fewer bytes than asked for, and a shortened stream must not be
    // reported as saved.
    return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

} // namespace korvane
