/*
 * Gives the recorder its compressor, audio format, picture size and frame rate before each file,
 * and runs the dialogs in which the user picks a compressor or audio format. PrepareAviSettings
 * takes either the automatic way, which weighs the processor's speed against the picture's size,
 * or the choices stored in the registry. It calls the recorder, so avi.lock must be held, as it is
 * when a file is opened. The dialogs store their result in the registry, where later files find
 * it, and hand it to the control's recorder too.
 */
#include "control/features/avi_settings.h"

#include "control/features/avi.h"
#include "control/features/engine.h"
#include "control/recording/avi_frame_rate.h"
#include "control/registry_settings.h"
#include "foundation/cpu/cpu_detect.h"

namespace korvane {
namespace {

constexpr LONG kNoRecorder = 1212;
constexpr int64_t kCyclesPerMegahertz = 1048576;
constexpr AviCompressor kUncompressed{kAviVideoCompressorType, kAviNoCompression};
// A-law takes one byte a sample, so 16000 mono samples make 16000 bytes a second.
constexpr AviAudioFormat kAutoAudioFormat{WAVE_FORMAT_ALAW, 1, 16000, 16000, 1, 8};
constexpr AviPcmShape kDialogSound{1, 16000};

// Cycles per microsecond are megahertz: 150000000 cycles in 50000 microseconds give 3000. Sleep
// may last longer than asked, which does no harm, as both counters span the same wait.
int64_t MeasureMegahertz()
{
    constexpr DWORD kMeasureMs = 50;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const uint64_t firstCycle = __builtin_ia32_rdtsc();
    Sleep(kMeasureMs);
    const uint64_t cycles = __builtin_ia32_rdtsc() - firstCycle;
    QueryPerformanceCounter(&end);
    const int64_t microseconds = (end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
    return static_cast<int64_t>(cycles) / std::max<int64_t>(microseconds, 1);
}

int64_t ProcessorSpeed()
{
    // Worked out once, on first use, so the 50 ms of a measurement are spent at most once. A
    // missing or zero registry value leads to the measurement.
    static const int64_t megahertz = [] {
        const auto key = com::RegKey::Open(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0");
        const DWORD stated = key.ReadNumber(L"~MHz").value_or(0);
        return stated != 0 ? int64_t{stated} : MeasureMegahertz();
    }();
    // Needs 64 bits: 3000 MHz become 3145728000, more than a signed 32-bit number holds.
    return megahertz * kCyclesPerMegahertz;
}

bool IsAmdProcessor()
{
    const auto& vendor = CpuDetect_GetFeatures().vendor;
    return std::string_view{vendor.data(), vendor.size()} == "AuthenticAMD";
}

// The table's order is the preference: the first compressor that the recorder accepts for this
// picture size wins. The row is returned by reference, so the table must outlive the call.
const AutoCompressor& SetAutoCompressor(HAvSyncAviRecorder recorder, SIZE picture)
{
    for (const AutoCompressor& row : AutoCompressors()) {
        AviCompressor choice = row.Choice();
        choice.mustAccept = {static_cast<uint32_t>(picture.cx), static_cast<uint32_t>(picture.cy)};
        if (!Failed(AvSync_AviRecorderSetVideoCompressor(recorder, &choice)))
            return row;
    }
    // A choice the recorder refuses keeps the one it had.
    IgnoreResult(AvSync_AviRecorderSetVideoCompressor(recorder, &kUncompressed));
    // With no row accepted the recording is uncompressed, but the caller still needs a row to work
    // out the frame rate, and gets the first. The table must not be empty.
    return AutoCompressors().front();
}

LONG ConfiguredFrameRate(CRegistrySettings& registry, PictureSizeClass sizeClass)
{
    registry.LoadAviFrameRates();
    // Zero tells AutoFrameRate that no rate is configured.
    if (registry.aviFrameRateType == 0)
        return 0;
    return sizeClass == PictureSizeClass::Double   ? registry.aviFrameRateDouble
           : sizeClass == PictureSizeClass::Normal ? registry.aviFrameRateNormal
                                                   : registry.aviFrameRateHalf;
}

uint32_t ApplyAutoSettings(const AviState& avi, AviReach reach, SIZE picture)
{
    // A choice the recorder refuses keeps the one it had.
    IgnoreResult(AvSync_AviRecorderSetAudioFormat(avi.recorder.get(), &kAutoAudioFormat));
    const AviWorkload load{.cyclesPerSecond = ProcessorSpeed(),
                           .amd = IsAmdProcessor(),
                           .deblocking = reach.Deblocking(),
                           .scaledDisplay = reach.VideoArea().cx != reach.ReferenceSize().cx,
                           .sizeClass = SizeClassOf(picture.cx)};
    // The compressor is set here too, while the arguments are evaluated: the frame rate depends on
    // the row that was accepted.
    return AutoFrameRate(SetAutoCompressor(avi.recorder.get(), picture), load,
                         ConfiguredFrameRate(reach.Registry(), load.sizeClass));
}

void SetStoredCompressor(CRegistrySettings& registry, HAvSyncAviRecorder recorder)
{
    const StoredVideoCompressor stored = registry.LoadVideoCompressor();
    const AviCompressor choice{stored.fccType, stored.fccHandler, stored.keyFrameInterval, stored.dataRate,
                               stored.quality};
    // Type 0 means that nothing is stored, and the recorder stays as it is. A refused choice falls
    // back to no compression, whereas a refused audio format leaves the one before.
    if (choice.type != 0 && Failed(AvSync_AviRecorderSetVideoCompressor(recorder, &choice)))
        // A choice the recorder refuses keeps the one it had.
        IgnoreResult(AvSync_AviRecorderSetVideoCompressor(recorder, &kUncompressed));
}

void SetStoredAudioFormat(CRegistrySettings& registry, HAvSyncAviRecorder recorder)
{
    const StoredAudioFormat stored = registry.LoadAudioFormat();
    const WAVEFORMATEX& wave = stored.format;
    AviAudioFormat format{wave.wFormatTag,  wave.nChannels,      wave.nSamplesPerSec, wave.nAvgBytesPerSec,
                          wave.nBlockAlign, wave.wBitsPerSample, wave.cbSize};
    // `stored.extra` must hold at least as many bytes as `format.extra`, here and for the copy
    // back in ChooseAudioFormat.
    std::copy_n(stored.extra.begin(), format.extra.size(), format.extra.begin());
    if (format.tag != 0)
        // A choice the recorder refuses keeps the one it had.
        IgnoreResult(AvSync_AviRecorderSetAudioFormat(recorder, &format));
}

void ChooseCompressor(AviState& avi, AviReach reach, HAvSyncAviRecorder chooser, const char* title)
{
    CRegistrySettings& registry = reach.Registry();
    // The dialog's recorder gets the stored choice first, so that it starts from that and not from
    // its default.
    SetStoredCompressor(registry, chooser);
    // The compressor has to take the picture with its caption: a height of 240 is asked for as
    // 256.
    const AviPictureShape shape{static_cast<uint32_t>(avi.width),
                                static_cast<uint32_t>(avi.height + kAviCaptionHeight)};
    AviCompressor choice;
    // A dialog that is cancelled or fails leaves both the registry and the control's recorder
    // untouched.
    if (Failed(AvSync_AviRecorderChooseVideoCompressor(chooser, reach.ControlWindow(), title, &shape)) ||
        Failed(AvSync_AviRecorderGetVideoCompressor(chooser, &choice)))
        return;
    registry.SaveVideoCompressor({choice.type, choice.handler, choice.keyFrameRate, choice.dataRate, choice.quality});
    // Taken only after the dialog has closed. Writers need this lock for each picture and sound,
    // and would otherwise wait as long as the dialog is open.
    const Lock guard{avi.lock};
    // A choice the recorder refuses keeps the one it had.
    IgnoreResult(AvSync_AviRecorderSetVideoCompressor(avi.recorder.get(), &choice));
}

void ChooseAudioFormat(AviState& avi, AviReach reach, HAvSyncAviRecorder chooser, const char* title)
{
    CRegistrySettings& registry = reach.Registry();
    SetStoredAudioFormat(registry, chooser);
    AviAudioFormat format;
    if (Failed(AvSync_AviRecorderChooseAudioFormat(chooser, reach.ControlWindow(), title, &kDialogSound)) ||
        Failed(AvSync_AviRecorderGetAudioFormat(chooser, &format)))
        return;
    StoredAudioFormat stored{{format.tag, format.channels, format.sampleRate, format.bytesPerSecond, format.blockAlign,
                              format.bits, format.extraSize}};
    std::ranges::copy(format.extra, stored.extra.begin());
    registry.SaveAudioFormat(stored);
    const Lock guard{avi.lock};
    // A choice the recorder refuses keeps the one it had.
    IgnoreResult(AvSync_AviRecorderSetAudioFormat(avi.recorder.get(), &format));
}

using Chooser = void(AviState& avi, AviReach reach, HAvSyncAviRecorder chooser, const char* title);

// A dialog runs on a recorder of its own: meanwhile the control's goes on recording, or is released with the window.
LONG RunChooser(AviState& avi, AviReach reach, BSTR title, Chooser* choose)
{
    const TAviRecParam param;
    AvSyncAviRecorderOwner chooser;
    // A control without a recorder gets no dialog, although the dialog would run on another one.
    if (!avi.recorder || Failed(AvSync_CreateAviRecorder(CSharedAvSync::GetEngine(), chooser.put(), &param)))
        return kNoRecorder;
    // The title is cut to 259 characters. The converted string is a temporary that lives until
    // `choose` returns, so it lasts as long as the dialog. The result is kDone even if the user
    // cancels.
    choose(avi, reach, chooser.get(), com::ToAnsi(com::View(title).substr(0, MAX_PATH - 1)).c_str());
    return kDone;
}

} // namespace

TAviRecStartParam PrepareAviSettings(const AviState& avi, AviReach reach, SIZE picture)
{
    const EMediaType media = reach.CurrentMedia();
    TAviRecStartParam start{.video = {static_cast<uint32_t>(avi.width), static_cast<uint32_t>(avi.height)},
                            .frameRate = static_cast<uint32_t>(avi.frameRate),
                            .audioEnabled = (media & eMediaAudio) != 0,
                            .videoEnabled = (media & eMediaVideo) != 0,
                            .flags = kAviRecFormatFromAudio};
    // Read once, so that the size flag and the choice of settings below agree even if the host
    // changes the property meanwhile.
    const bool automatic = avi.autoSettings;
    if (automatic || avi.sizeByStream)
        start.flags |= kAviRecSizeFromPicture;
    if (automatic) {
        // Replaces the host's AVIVideoFrameRate that was filled in above.
        start.frameRate = ApplyAutoSettings(avi, reach, picture);
    } else {
        SetStoredAudioFormat(reach.Registry(), avi.recorder.get());
        SetStoredCompressor(reach.Registry(), avi.recorder.get());
    }
    return start;
}

STDMETHODIMP CKorvaneCtrl::ChooseAVIVideoCompressor(BSTR bstrDialogTitle, LONG* plRet)
{
    // The choice is stored while AutoAVISettings is on as well, but files use it only once that is
    // off.
    return Method(plRet, [&] { return RunChooser(avi, AviReach{*this}, bstrDialogTitle, ChooseCompressor); });
}

STDMETHODIMP CKorvaneCtrl::ChooseAVIAudioCompressor(BSTR bstrDialogTitle, LONG* plRet)
{
    return Method(plRet, [&] { return RunChooser(avi, AviReach{*this}, bstrDialogTitle, ChooseAudioFormat); });
}

} // namespace korvane
