// Recording the decoded pictures and sound into AVI files. The window thread starts and stops (avi.cpp); the engine's
// threads write (avi_files.cpp), and only post when something goes wrong. docs/internals/avi.md has the details.
#pragma once

#include "avsync/avi_bridge.h"
#include "control/features/warnings.h"
#include "control/korvane_ctrl.h"

namespace korvane {

// Of the caption that each recorded picture carries.
inline constexpr int kAviCaptionHeight = 16;

// Times are capture times, in milliseconds since 1970. Pictures lead: they end and begin files, unless there are none,
// when sound does. Sound also ends files at their limits while pictures stay away.
struct AviFileState {
    int64_t startMs = 0;
    std::optional<int64_t> lastMs; // of the last input that leads
    int64_t soundMsSinceLead = 0;  // the length of the sound that came after it
    // Of the file's first picture; until then a guess, for the frame rate.
    SIZE picture{};
    bool hasPicture = false;
    CodecId pictureCodec = CodecId::None;
    CodecId soundCodec = CodecId::None; // of the file's first sound
    CodecId latestSoundCodec = CodecId::None;
    bool clockChanged = false;   // the next file is due, and begins once this one holds enough
    std::wstring path;           // from the root: the host may change its current folder while the file is open
    uint64_t placeCheckedMs = 0; // when the file was last seen where it was opened
};

struct AviState {
    SharedText filePathName;
    std::atomic<bool> manualNaming{false};
    std::atomic<LONG> maxFileSize{0};
    std::atomic<LONG> maxFileSeconds{0};
    std::atomic<LONG> timeoutSeconds{0};
    std::atomic<bool> autoSettings{true};
    std::atomic<LONG> frameRate{20};
    std::atomic<bool> sizeByStream{true};
    std::atomic<LONG> width{352};
    std::atomic<LONG> height{240};

    std::atomic<EAVIRecordState> status{eAVINone};
    std::atomic<bool> startPending{false}; // the host started before there was any media
    Event named{Event::Mode::ManualReset}; // the host has set AVIFilePathName

    CritSec lock;                     // guards the rest, every call on the recorder, and changes of `status`
    AvSyncAviRecorderOwner recorder;  // only the window thread changes it
    std::optional<AviFileState> file; // while one is open
    int64_t soundMsSincePicture = 0;  // of the recording, across its files
    bool failed = false;              // nothing is written until the window thread has stopped the recording
    bool asking = false;              // a thread waits for the host to name the next file
    bool timeoutArmed = false;
};

// What the recording needs of the control: the media the connection carries, the picture's size and place and the
// decoder's deblocking, the stored settings (folder, naming, frame rates, compressor, audio format), whether the site
// is untrusted, the window with its thread, messages and timer, the host's AVI events, the warning it posts, the bar's
// button, the engine's notification settings and the overlay that each recorded picture carries. The members of
// IKorvaneCtrl, the shell, the engine's start and stop and the frame path build one around the control; it is one
// reference, passed by value, and each member reads its field as it stands.
class AviReach {
public:
    explicit AviReach(CKorvaneCtrl& ctrl) : ctrl_(ctrl) {}

    EMediaType CurrentMedia() const;
    SIZE PictureSize() const;
    SIZE VideoArea() const;
    SIZE ReferenceSize() const;
    bool Deblocking() const;
    CRegistrySettings& Registry() const;
    bool IsUntrusted() const;
    bool Closing() const;
    HWND ControlWindow() const;
    bool OnWindowThread() const;
    bool PostCtrlMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void StartTimer(TimerId timer, UINT milliseconds) const;
    void StopTimer(TimerId timer) const;
    void PostWarning(Warning warning) const;
    void FireAviStatus(EAVIRecordState state) const;
    // With the picture's time, a SAFEARRAY of six numbers.
    void FireRequestAviFileName(com::Variant& time) const;
    WindowsFace& Windows() const;
    // After a change of the state, so that the render hook asks for pictures and sound while recording.
    void ApplyNotifySettings() const;
    // The overlay's border, caption and status texts, which each recorded picture carries.
    void DrawStatusOverlay(const TAvSyncDrawInfo& info, int border, int caption) const;
    // The recorder's drawing callback gets the reach back from its context.
    void* DrawContext() const;
    static AviReach OfDrawContext(void* context);

private:
    CKorvaneCtrl& ctrl_;
};

LONG ClampAviFrameRate(LONG rate);
LONG ClampAviSide(LONG pixels);

// Once for each engine, right after it has started.
void BindAviRecorder(HAvSync engine);
// With the channel's creation, and after its deletion. The release finishes an open file, and may come without a
// creation.
void CreateAviRecorder(AviState& avi, AviReach reach);
void ReleaseAviRecorder(AviState& avi, AviReach reach);

// Window thread.
void StartPendingAviRecording(AviState& avi, AviReach reach);
// Whether the first file of a recording could be named now. A name that the host gives later is not known yet.
bool CanNameAviFile(const AviState& avi, AviReach reach);
// Before a packet of the host's goes to the engine. Its sound is decoded on the window thread, and from inside the
// engine no event may ask for a name: a host that destroyed the window there would wait for itself.
void NameAviFileAhead(AviState& avi, AviReach reach, const FrameHeader& packet);
// Everything that reaches the render hook, on the engine's threads.
void WriteAviMedia(AviState& avi, AviReach reach, const AvSyncHookPicture& picture);
void WriteAviMedia(AviState& avi, AviReach reach, const AvSyncHookSound& sound);
// Under the lock. False when a file could not be finished whole.
bool CloseAviFile(AviState& avi);

MessageHandler OnAviMessage;

} // namespace korvane
