#include "control/registry_settings.h"

#include <algorithm>

namespace korvane {
namespace {

using com::RegKey;

constexpr DWORD kMinMp4FileSize = 512000;
constexpr DWORD kMinMp4FileSeconds = 4;
constexpr size_t kMaxForcedLanguage = 11;
constexpr wchar_t kVideoCompressorKey[] = L"\\VideoCompressor";
constexpr wchar_t kAudioCompressorKey[] = L"\\AudioCompressor";

// Each group of values is listed once, for a reader or a writer to walk.
struct Reader {
    const RegKey& key;

    template <typename Value>
    void operator()(const wchar_t* name, std::atomic<Value>& setting) const
    {
        if (const auto value = key.ReadNumber(name))
            setting = static_cast<Value>(*value);
    }
    // A text that the host has set wins.
    void operator()(const wchar_t* name, SharedText& setting) const
    {
        if (const auto text = key.ReadText(name); text && setting.Empty())
            setting.SetBounded(text->c_str(), MAX_PATH);
    }
    template <typename Field>
    void operator()(const wchar_t* name, Field& field) const
    {
        field = static_cast<Field>(key.ReadNumber(name).value_or(0));
    }
};

struct Writer {
    RegKey key;
    bool ok = static_cast<bool>(key);

    void operator()(const wchar_t* name, DWORD value) { ok = ok && key.WriteNumber(name, value); }
    void operator()(const wchar_t* name, const SharedText& text) { ok = ok && key.WriteText(name, text.Get()); }
};

void VisitConnection(CRegistrySettings& settings, auto&& visit)
{
    visit(L"MediaOption", settings.mediaOption);
    visit(L"SecPerJpegFrame", settings.jpegSecsPerFrame);
    visit(L"ProtocolOpt", settings.protocolOption);
    visit(L"TalkButtonStyle", settings.talkButtonStyle);
}

void VisitVolume(CRegistrySettings& settings, auto&& visit)
{
    visit(L"Volume", settings.playVolume);
    visit(L"PlayMute", settings.playMute);
    visit(L"RecVolume", settings.micVolume);
    visit(L"RecMute", settings.micMute);
}

void VisitAviFrameRates(CRegistrySettings& settings, auto&& visit)
{
    visit(L"AVIFRType", settings.aviFrameRateType);
    visit(L"AVIFRSetDouble", settings.aviFrameRateDouble);
    visit(L"AVIFRSetNormal", settings.aviFrameRateNormal);
    visit(L"AVIFRSetHalf", settings.aviFrameRateHalf);
}

void VisitRecording(CRegistrySettings& settings, auto&& visit)
{
    visit(L"AVIPath", settings.aviPath);
    VisitAviFrameRates(settings, visit);
    visit(L"MP4Path", settings.mp4Path);
    visit(L"MP4Prefix", settings.mp4Prefix);
    visit(L"MaxMp4FileSize", settings.maxMp4FileSize);
    visit(L"MaxMp4FileTime", settings.maxMp4FileSeconds);
    visit(L"Mp4TextOnVideo", settings.mp4TextOnVideo);
    visit(L"Mp4TimeOnVideo", settings.mp4TimeOnVideo);
    visit(L"FileNameOfTime", settings.fileNameOfTime);
}

void VisitVideoCompressor(auto& compressor, auto&& visit)
{
    visit(L"fccType", compressor.fccType);
    visit(L"fccHandler", compressor.fccHandler);
    visit(L"Key", compressor.keyFrameInterval);
    visit(L"DataRate", compressor.dataRate);
    visit(L"Quality", compressor.quality);
}

void VisitAudioFormat(auto& format, auto&& visit)
{
    visit(L"FormatTag", format.wFormatTag);
    visit(L"Channels", format.nChannels);
    visit(L"SameplesPerSec", format.nSamplesPerSec); // stored settings have this spelling
    visit(L"AvgBytePerSec", format.nAvgBytesPerSec);
    visit(L"BlockAlign", format.nBlockAlign);
    visit(L"BitsPerSample", format.wBitsPerSample);
    visit(L"cbSize", format.cbSize);
}

bool CanWriteMachineKey()
{
    const std::wstring probe = L"SOFTWARE\\SamCheck";
    if (!RegKey::Create(HKEY_LOCAL_MACHINE, probe, REG_OPTION_VOLATILE))
        return false;
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, probe.c_str());
    return true;
}

bool IsOwnRegistryPath(std::wstring_view path)
{
    const std::wstring_view own = kDefaultRegistryPath;
    return path.size() >= own.size() && _wcsnicmp(path.data(), own.data(), own.size()) == 0 &&
           (path.size() == own.size() || path[own.size()] == L'\\');
}

} // namespace

CRegistrySettings::CRegistrySettings() : machineNotWritable_(!CanWriteMachineKey()) {}

RegKey CRegistrySettings::OpenKey(Use use, const wchar_t* child)
{
    std::wstring path = keyPath_.Get();
    if (!path.ends_with(L'\\'))
        path += L'\\';
    path += L"Wdsdk" + std::to_wstring(controlId) + child;
    const auto openUnder = [&](HKEY hive) {
        RegKey key = RegKey::Create(hive, path);
        return key ? std::move(key) : RegKey::Open(hive, path, use == Use::Read ? KEY_READ : KEY_WRITE);
    };

    const bool retrying = use == Use::WriteRetryingMachine;
    if (root == eRegLocalMachine && (retrying || !machineNotWritable_)) {
        RegKey key = openUnder(HKEY_LOCAL_MACHINE);
        if (retrying)
            machineNotWritable_ = !key;
        if (key)
            return key;
    }
    return openUnder(HKEY_CURRENT_USER);
}

void CRegistrySettings::FillRecordingDefaults()
{
    for (const auto& [text, fallback] : {std::pair{&aviPath, +kDefaultRecordingFolder},
                                         {&mp4Path, kDefaultRecordingFolder},
                                         {&mp4Prefix, kDefaultRecordingPrefix}}) {
        if (text->Empty())
            *text = fallback;
    }
}

bool CRegistrySettings::LoadMain(bool withStreamingOption)
{
    if (!subKey.Empty())
        keyPath_ = subKey.Get();
    const RegKey key = OpenKey(Use::Read);
    const Reader read{key};
    VisitConnection(*this, read);
    if (withStreamingOption)
        read(L"StreamingOpt", streamingOption);
    VisitVolume(*this, read);
    playVolume = ClampVolume(playVolume);
    micVolume = ClampVolume(micVolume);
    forcedLanguage.SetBounded(key.ReadText(L"ForceLang").value_or(L"").c_str(), kMaxForcedLanguage);
    if (mediaOption == 0)
        mediaOption = eMediaAV;
    return LoadRecording();
}

bool CRegistrySettings::LoadRecording()
{
    const RegKey key = OpenKey(Use::Read);
    const Reader read{key};
    VisitRecording(*this, read);
    read(L"AVIForceButton", aviForceButton);
    read(L"Mp4ForceButton", mp4ForceButton);
    maxMp4FileSize = std::max(maxMp4FileSize.load(), kMinMp4FileSize);
    maxMp4FileSeconds = std::max(maxMp4FileSeconds.load(), kMinMp4FileSeconds);
    FillRecordingDefaults();
    return static_cast<bool>(key);
}

bool CRegistrySettings::SaveMain()
{
    FillRecordingDefaults();
    Writer write{OpenKey(Use::WriteRetryingMachine)};
    VisitConnection(*this, write);
    write(L"StreamingOpt", streamingOption);
    VisitRecording(*this, write);
    return write.ok;
}

bool CRegistrySettings::LoadAviFrameRates()
{
    const RegKey key = OpenKey(Use::Read);
    VisitAviFrameRates(*this, Reader{key});
    return static_cast<bool>(key);
}

bool CRegistrySettings::SaveVolume()
{
    Writer write{OpenKey(Use::Write)};
    VisitVolume(*this, write);
    return write.ok;
}

bool CRegistrySettings::LoadJoystickMap()
{
    auto map = OpenKey(Use::Read).ReadText(L"JoystickActButMap");
    if (!map)
        return false;
    map->resize(kJoystickMapLength, L'0');
    joystickMap = std::move(*map);
    return true;
}

bool CRegistrySettings::SaveJoystickMap()
{
    return OpenKey(Use::WriteRetryingMachine).WriteText(L"JoystickActButMap", joystickMap);
}

StoredVideoCompressor CRegistrySettings::LoadVideoCompressor()
{
    StoredVideoCompressor compressor;
    VisitVideoCompressor(compressor, Reader{OpenKey(Use::Read, kVideoCompressorKey)});
    return compressor;
}

bool CRegistrySettings::SaveVideoCompressor(const StoredVideoCompressor& compressor)
{
    Writer write{OpenKey(Use::Write, kVideoCompressorKey)};
    VisitVideoCompressor(compressor, write);
    return write.ok;
}

StoredAudioFormat CRegistrySettings::LoadAudioFormat()
{
    const RegKey key = OpenKey(Use::Read, kAudioCompressorKey);
    StoredAudioFormat audio;
    VisitAudioFormat(audio.format, Reader{key});
    if (audio.format.cbSize > audio.extra.size())
        return {};
    if (const auto extra = key.ReadBytes(L"Reserved"))
        std::copy_n(extra->begin(), std::min<size_t>(extra->size(), audio.format.cbSize), audio.extra.begin());
    return audio;
}

bool CRegistrySettings::SaveAudioFormat(const StoredAudioFormat& audio)
{
    const size_t extraSize = audio.format.cbSize;
    if (extraSize > audio.extra.size())
        return false;
    Writer write{OpenKey(Use::Write, kAudioCompressorKey)};
    VisitAudioFormat(audio.format, write);
    return write.ok && (extraSize == 0 || write.key.WriteBytes(L"Reserved", {audio.extra.data(), extraSize}));
}

KORVANE_PROPERTY(LONG, ControlID, registry.controlId)
KORVANE_PROPERTY(ERegistryRoot, RegkeyRoot, registry.root)
KORVANE_GETTER(BSTR, RegSubKey, registry.subKey)

STDMETHODIMP CKorvaneCtrl::put_RegSubKey(BSTR newVal)
{
    return Run([&] {
        if (!IsUntrusted() || IsOwnRegistryPath(com::View(newVal)))
            registry.subKey = newVal;
    });
}

} // namespace korvane
