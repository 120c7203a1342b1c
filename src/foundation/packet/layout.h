// The positions and bits of the DataPacket header, shared by its parser and its composer.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/packet/codec_table.h"

namespace korvane::packet_layout {

inline constexpr size_t kLengthFieldSize = 4; // the length counts the bytes behind itself
inline constexpr size_t kTypeOffset = 8;
inline constexpr size_t kCheckByteOffset = 9;
inline constexpr size_t kZoneOffset = 11;
inline constexpr size_t kMillisecondsLowOffset = 18;
inline constexpr size_t kWordCountOffset = 19;
inline constexpr size_t kAudioSizesOffset = 22;

// Byte 8 holds the frame type above inputs 0-3.
inline constexpr uint8_t kLowInputsMask = 0x0F;

// Byte 10.
inline constexpr int kLowOutputsShift = 6;
inline constexpr uint8_t kLocalTime = 0x20;
inline constexpr uint8_t kDigitalIoValid = 0x10;
inline constexpr uint8_t kHighOutputsMask = 0x0C;
inline constexpr uint8_t kExtendedInputs = 0x02;
inline constexpr uint8_t kInput8 = 0x01;

// Bytes 11 and 12, as one big-endian word.
inline constexpr int kMiddleInputsShift = 9;
inline constexpr uint32_t kMiddleInputsMask = 0x70;
inline constexpr uint16_t kZonePresent = 0x1000;
inline constexpr uint16_t kDaylightSaving = 0x0800;
inline constexpr uint16_t kZoneCodeMask = 0x07F0;
inline constexpr int kZoneCodeShift = 4;
inline constexpr uint16_t kHasExtRecords = 0x0008;
inline constexpr uint16_t kZoneStampedByHost = 0x0004;

inline constexpr int32_t kUtcZoneCode = 48;
inline constexpr int32_t kSecondsPerZoneCode = 900;

// Byte 20 of an audio packet.
inline constexpr uint8_t kEqualFrameSizes = 0x80;
inline constexpr uint8_t kHasSampleRate = 0x40;

// The bit field of a video packet.
inline constexpr int kMotionLevelBits = 7;
inline constexpr int kMotionCoordinateBits = 10;
inline constexpr uint32_t kPresentWindowBits = 2 + kMotionLevelBits + 4 * kMotionCoordinateBits;

} // namespace korvane::packet_layout
