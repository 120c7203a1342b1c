// Conversion of sound through the Audio Compression Manager.
#include "avirec/platform.h"

#include "foundation/os/owner.h"
#include "foundation/os/sync.h"
#include "foundation/os/system_library_win32.h"

#include <mmreg.h>
#include <mmsystem.h>

#include <msacm.h>

namespace korvane {
namespace {

static_assert(offsetof(AviAudioFormat, blockAlign) == offsetof(WAVEFORMATEX, nBlockAlign) &&
              offsetof(AviAudioFormat, extra) == sizeof(WAVEFORMATEX));

// Loaded by the first recording with sound or choice of its format, rather than with our DLL.
// clang-format off
#define KORVANE_ACM_FUNCTIONS(function) \
    function(acmFormatChooseA)          \
    function(acmStreamClose)            \
    function(acmStreamConvert)          \
    function(acmStreamOpen)             \
    function(acmStreamPrepareHeader)    \
    function(acmStreamSize)             \
    function(acmStreamUnprepareHeader)
// clang-format on
struct AcmFunctions {
    KORVANE_SYSTEM_FUNCTIONS(KORVANE_ACM_FUNCTIONS)
};

// Null when the library cannot be loaded, which gives the recording no converter and the dialog no choice.
const AcmFunctions* Acm()
{
    return SystemLibrary<AcmFunctions>(L"msacm32.dll");
}

WAVEFORMATEX* AsWaveFormat(AviAudioFormat& format)
{
    return reinterpret_cast<WAVEFORMATEX*>(&format);
}

// Opening a stream tries the installed drivers one after the other, loading and closing each. Under Wine that once
// crashed inside the driver's close while several recordings opened converters at the same time. Opening and closing
// are rare, so the recordings of a process take turns at them.
CritSec& DriverLock()
{
    static CritSec lock;
    return lock;
}

void CloseConverterStream(HACMSTREAM stream)
{
    const Lock lock{DriverLock()};
    Acm()->acmStreamClose(stream, 0);
}

class AcmConverter final : public SoundConverter {
public:
    bool Begin(AviAudioFormat from, AviAudioFormat to)
    {
        blockBytes_ = to.blockAlign;
        const Lock lock{DriverLock()};
        if (!acm_ || acm_->acmStreamOpen(stream_.put(), nullptr, AsWaveFormat(from), AsWaveFormat(to), nullptr, 0, 0,
                                         ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR) {
            stream_.release(); // nothing was opened
            return false;
        }
        DWORD oneBlock = 0;
        acm_->acmStreamSize(stream_.get(), blockBytes_, &oneBlock, ACM_STREAMSIZEF_DESTINATION);
        // Rate converters round at every call. A whole number of their periods, which a fifth of a second is at all
        // usual rates, keeps the sound from drifting.
        unitBytes_ = std::max(from.sampleRate / kUnitsPerSecond, 1u) * from.blockAlign;
        unitBytes_ *= oneBlock / unitBytes_ + 1;
        return true;
    }

    bool Convert(ByteView pcm, bool last, std::vector<uint8_t>& out) override
    {
        pending_.insert(pending_.end(), pcm.begin(), pcm.end());
        size_t length = unitBytes_;
        while (pending_.size() >= length) {
            const size_t before = pending_.size();
            if (!Run(length, ACM_STREAMCONVERTF_BLOCKALIGN, out))
                return false;
            // A converter that took nothing wants to see more at once.
            length = pending_.size() < before ? unitBytes_ : length + unitBytes_;
        }
        if (last && !pending_.empty())
            return Run(pending_.size(), ACM_STREAMCONVERTF_END, out);
        return pending_.size() < kMostPendingUnits * unitBytes_;
    }

private:
    static constexpr uint32_t kUnitsPerSecond = 5;
    static constexpr size_t kMostPendingUnits = 50;

    bool Run(size_t length, DWORD flags, std::vector<uint8_t>& out)
    {
        // Less than a block may have no size, and a coder may hand out blocks that it held back.
        DWORD room = 0;
        acm_->acmStreamSize(stream_.get(), std::max(length, unitBytes_), &room, ACM_STREAMSIZEF_SOURCE);
        converted_.resize(2 * (room + blockBytes_));

        ACMSTREAMHEADER header{};
        header.cbStruct = sizeof header;
        header.pbSrc = pending_.data();
        header.cbSrcLength = length;
        header.pbDst = converted_.data();
        header.cbDstLength = converted_.size();
        if (acm_->acmStreamPrepareHeader(stream_.get(), &header, 0) != MMSYSERR_NOERROR)
            return false;
        const MMRESULT status =
            acm_->acmStreamConvert(stream_.get(), &header, flags | (started_ ? 0 : ACM_STREAMCONVERTF_START));
        acm_->acmStreamUnprepareHeader(stream_.get(), &header, 0);
        if (status != MMSYSERR_NOERROR)
            return false;
        started_ = true;
        out.insert(out.end(), converted_.begin(),
                   converted_.begin() + std::min<size_t>(header.cbDstLengthUsed, converted_.size()));
        pending_.erase(pending_.begin(), pending_.begin() + std::min<size_t>(header.cbSrcLengthUsed, length));
        return true;
    }

    const AcmFunctions* const acm_ = Acm();
    Owner<HACMSTREAM, CloseConverterStream> stream_;
    DWORD blockBytes_ = 0;
    size_t unitBytes_ = 0;
    bool started_ = false;
    std::vector<uint8_t> pending_, converted_;
};

} // namespace

std::unique_ptr<SoundConverter> SoundConverter::Open(const AviAudioFormat& from, const AviAudioFormat& to)
{
    auto converter = std::make_unique<AcmConverter>();
    return converter->Begin(from, to) ? std::move(converter) : nullptr;
}

std::optional<AviAudioFormat> SoundConverter::Choose(HWND parent, const char* title, const AviAudioFormat& from,
                                                     const AviAudioFormat& current)
{
    AviAudioFormat source = from;
    AviAudioFormat chosen = current;
    ACMFORMATCHOOSEA dialog{};
    dialog.cbStruct = sizeof dialog;
    dialog.fdwStyle = ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT;
    dialog.hwndOwner = parent;
    dialog.pwfx = AsWaveFormat(chosen);
    dialog.cbwfx = sizeof(WAVEFORMATEX) + chosen.extra.size();
    dialog.pszTitle = title;
    dialog.fdwEnum = ACM_FORMATENUMF_CONVERT;
    dialog.pwfxEnum = AsWaveFormat(source);
    const AcmFunctions* acm = Acm();
    if (!acm || acm->acmFormatChooseA(&dialog) != MMSYSERR_NOERROR)
        return std::nullopt;
    return chosen;
}

} // namespace korvane
