// Records PCM from the default microphone, in blocks of an eighth of a second, to a callback or into a file.
//
// One thread owns a capture and calls these functions. The callback runs on the capture's own time-critical thread,
// and once more on the owner's during AudioCapture_Stop. Close every capture before releasing its device.
#pragma once

#include "foundation/os/owner.h"
#include "talk/capture_device.h"

#include <variant>

namespace korvane {

inline constexpr uint32_t kAudioCaptureVersion = 1;

inline constexpr Result kCaptureErrFileOpen = ResultCode(0x80040002);
inline constexpr Result kCaptureAlreadyRunning{0x40000};
inline constexpr Result kCaptureNotRunning{0x40001};

using HAudioCaptureDevice = CaptureDevice*;
class TAudioCapture;
using HAudioCapture = TAudioCapture*;

enum class CaptureMode { File = 1, Callback = 2 };
enum class CaptureFileKind { None = 0, Raw = 3, Wave = 4 };
enum class CaptureFileMoment { None = 0, EveryStart = 5, Open = 6 }; // when the file is created

// Callback mode: the sound may be changed in place, and is valid during the call only.
struct CapturedSound {
    ByteSpan pcm;
};
struct CaptureBlockDone {
    uint32_t fileBytes = 0; // the sound written to the file so far
};
struct CaptureReadFailed {};
// No sound for five seconds or more: the microphone has gone. Once for each start.
struct CaptureDeviceLost {};

using CaptureEvent = std::variant<CapturedSound, CaptureBlockDone, CaptureReadFailed, CaptureDeviceLost>;
using CaptureCallback = void (*)(void* context, const CaptureEvent& event);

struct AudioCaptureParams {
    CaptureMode mode = CaptureMode::Callback;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0;
    const char* fileName = nullptr;
    CaptureFileKind fileKind = CaptureFileKind::None;
    CaptureFileMoment fileMoment = CaptureFileMoment::None;
    CaptureCallback callback = nullptr;
    void* context = nullptr;
};

// kFailed when there is no microphone.
Result AudioCapture_Create(HAudioCaptureDevice* device, uint32_t version);
Result AudioCapture_Release(HAudioCaptureDevice* device);

Result AudioCapture_Open(HAudioCaptureDevice device, HAudioCapture* capture, const AudioCaptureParams& params);
Result AudioCapture_Start(HAudioCapture capture);
// Delivers the complete blocks that are left. The capture is stopped afterwards, whatever the result.
Result AudioCapture_Stop(HAudioCapture capture);
// Stops first. The capture is gone afterwards, whatever the result.
Result AudioCapture_Close(HAudioCapture* capture);

// The release and the close for owners, which have nobody to tell of a failure.
void AudioCapture_ReleaseQuietly(HAudioCaptureDevice device);
void AudioCapture_CloseQuietly(HAudioCapture capture);
using AudioCaptureDeviceOwner = Owner<HAudioCaptureDevice, AudioCapture_ReleaseQuietly>;
using AudioCaptureOwner = Owner<HAudioCapture, AudioCapture_CloseQuietly>;

} // namespace korvane
