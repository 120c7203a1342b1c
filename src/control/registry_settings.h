// What each control remembers in the registry, under its key path and "Wdsdk" with its ControlID. A value that the
// registry does not have keeps what it was. The loads and saves may run on any thread and return false when the key
// cannot be opened or a write fails.
#pragma once

#include "com/registry.h"
#include "control/korvane_ctrl.h"

#include <mmreg.h>

#include <array>

namespace korvane {

// The volumes of the speaker and the microphone, which the settings keep.
inline constexpr LONG kFullVolume = 100;
// Compared unsigned, so a negative value also gives full volume.
constexpr LONG ClampVolume(LONG volume)
{
    return static_cast<ULONG>(volume) > kFullVolume ? kFullVolume : volume;
}

inline constexpr wchar_t kDefaultRegistryPath[] = L"SOFTWARE\\Korvane";
inline constexpr wchar_t kDefaultRecordingFolder[] = L"c:\\Record";
inline constexpr wchar_t kDefaultRecordingPrefix[] = L"CLIP";
inline constexpr size_t kJoystickMapLength = 550;
inline constexpr size_t kMaxAudioFormatExtra = 256;

struct StoredVideoCompressor {
    DWORD fccType = 0;
    DWORD fccHandler = 0;
    DWORD keyFrameInterval = 0;
    DWORD dataRate = 0;
    DWORD quality = 0;
};

// Usable as one WAVEFORMATEX with its extra bytes.
struct StoredAudioFormat {
    WAVEFORMATEX format{};
    std::array<uint8_t, kMaxAudioFormatExtra> extra{};
};
static_assert(offsetof(StoredAudioFormat, extra) == sizeof(WAVEFORMATEX));

class CRegistrySettings {
public:
    CRegistrySettings();

    // Where the settings are. `subKey` takes effect at LoadMain().
    std::atomic<LONG> controlId{0};
    std::atomic<ERegistryRoot> root{eRegLocalMachine};
    SharedText subKey{kDefaultRegistryPath};

    std::atomic<LONG> mediaOption{0};    // the stream manager's media bits
    std::atomic<LONG> protocolOption{0}; // EConnProtocol; 0 leaves the choice to the family
    std::atomic<EStreamingOption> streamingOption{eStOpDefault};
    std::atomic<LONG> jpegSecsPerFrame{0};
    std::atomic<ETalkBtnStyle> talkButtonStyle{eTalkBtnDefault};

    std::atomic<LONG> playVolume{50};
    std::atomic<LONG> micVolume{50};
    std::atomic<bool> playMute{false};
    std::atomic<bool> micMute{false};
    SharedText forcedLanguage;

    SharedText aviPath;
    std::atomic<bool> aviForceButton{false};
    std::atomic<LONG> aviFrameRateType{0};
    std::atomic<LONG> aviFrameRateDouble{0};
    std::atomic<LONG> aviFrameRateNormal{0};
    std::atomic<LONG> aviFrameRateHalf{0};

    SharedText mp4Path;
    SharedText mp4Prefix;
    std::atomic<bool> mp4ForceButton{false};
    std::atomic<DWORD> maxMp4FileSize{600 * 1024 * 1024};
    std::atomic<DWORD> maxMp4FileSeconds{1800};
    std::atomic<bool> mp4TextOnVideo{true};
    std::atomic<bool> mp4TimeOnVideo{true};
    std::atomic<bool> fileNameOfTime{true};

    std::wstring joystickMap = std::wstring(kJoystickMapLength, L'0'); // window thread only

    // Everything above but the joystick map, when the window is created. Empty folders and prefixes get their defaults.
    bool LoadMain(bool withStreamingOption);
    bool SaveMain();
    // Only the recording values, before a file is named.
    bool LoadRecording();
    bool LoadAviFrameRates();
    bool SaveVolume();
    bool LoadJoystickMap();
    bool SaveJoystickMap();

    // All zero when nothing usable is stored.
    StoredVideoCompressor LoadVideoCompressor();
    StoredAudioFormat LoadAudioFormat();
    bool SaveVideoCompressor(const StoredVideoCompressor& compressor);
    bool SaveAudioFormat(const StoredAudioFormat& audio);

private:
    enum class Use { Read, Write, WriteRetryingMachine };
    com::RegKey OpenKey(Use use, const wchar_t* child = L"");
    void FillRecordingDefaults();

    SharedText keyPath_{kDefaultRegistryPath};
    std::atomic<bool> machineNotWritable_;
};

} // namespace korvane
