// The seam between the capture logic and the microphone. The product's side is DirectSoundCapture; a test that
// defines OpenDefaultCaptureDevice itself puts a scripted microphone in its place.
#pragma once

#include <array>
#include <memory>

#include "talk/wave_file.h"

namespace korvane {

inline constexpr Result kCaptureErrBadFormat = ResultCode(0x80040000);
inline constexpr Result kCaptureErrNotInitialised = ResultCode(0x80040001);

// A ring of two halves that the device fills. Wake may be called from any thread, the rest from one at a time.
class CaptureBuffer {
public:
    using Regions = std::array<ByteSpan, 2>; // the second is empty unless the range wraps

    virtual ~CaptureBuffer() = default;

    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    // Returns when a half has filled, when Wake is called, or when the time is over.
    virtual void Wait(uint32_t timeoutMs) = 0;
    virtual void Wake() = 0;
    // The offset up to which the ring holds new sound.
    virtual std::optional<uint32_t> ReadPosition() = 0;
    virtual std::optional<Regions> Lock(uint32_t offset, uint32_t size) = 0;
    virtual bool Unlock(const Regions& regions) = 0;
};

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual Result CreateBuffer(const WaveFormat& format, uint32_t halfSize,
                                std::unique_ptr<CaptureBuffer>& buffer) = 0;
};

// Null when there is no microphone.
std::unique_ptr<CaptureDevice> OpenDefaultCaptureDevice();

} // namespace korvane
