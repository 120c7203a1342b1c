// The engine's bridge to the AVI recorder (avirec/avirec.h): recorder handles that belong to an engine, and the decoder
// that the engine lends to sessions which are fed with packets.
//
// The owner releases its recorders before the engine, and makes one call at a time on each handle. A null engine or
// handle gives kErrNullArgument; otherwise the results are the recorder's.
#pragma once

#include "avirec/avirec_types.h"
#include "avsync/avsync_types.h"
#include "foundation/os/owner.h"

namespace korvane {

using HAvSyncAviRecorder = struct AvSyncAviRecorder*;
using HAvSyncRecDecoder = struct TAvSyncRecDecoder*;

// Once, before the first recorder is created.
Result AvSync_BindAviRecorder(HAvSync engine);
// The engine's hold on the recorder's settings; their release cannot fail.
void AvSync_CloseAviRecSettings(HAviRecSettings settings);
using AviRecSettingsOwner = Owner<HAviRecSettings, AvSync_CloseAviRecSettings>;

// kErrNotSupported before the binding, kAvSyncErrNoDisplay for an engine without one. A failure leaves null.
Result AvSync_CreateAviRecorder(HAvSync engine, HAvSyncAviRecorder* recorder, const TAviRecParam* param);
Result AvSync_ReleaseAviRecorder(HAvSyncAviRecorder* recorder);
// The release for owners. The handle goes even when the recorder fails to let its decoder go, and nobody is left to
// hear of that.
void AvSync_CloseAviRecorder(HAvSyncAviRecorder recorder);
using AvSyncAviRecorderOwner = Owner<HAvSyncAviRecorder, AvSync_CloseAviRecorder>;

Result AvSync_AviRecorderStart(HAvSyncAviRecorder recorder, const TAviRecStartParam* param);
Result AvSync_AviRecorderStop(HAvSyncAviRecorder recorder);
Result AvSync_AviRecorderInputPicture(HAvSyncAviRecorder recorder, AviRecKind kind, const AviRecMedia* media);
Result AvSync_AviRecorderGetFileSize(HAvSyncAviRecorder recorder, AviRecFileSize* size);
Result AvSync_SetOption(HAvSyncAviRecorder recorder, const AviRecOption& option);

Result AvSync_AviRecorderChooseVideoCompressor(HAvSyncAviRecorder recorder, WindowHandle parent, const char* title,
                                               const AviPictureShape* shape);
Result AvSync_AviRecorderChooseAudioFormat(HAvSyncAviRecorder recorder, WindowHandle parent, const char* title,
                                           const AviPcmShape* shape);
Result AvSync_AviRecorderSetVideoCompressor(HAvSyncAviRecorder recorder, const AviCompressor* compressor);
Result AvSync_AviRecorderGetVideoCompressor(HAvSyncAviRecorder recorder, AviCompressor* compressor);
Result AvSync_AviRecorderSetAudioFormat(HAvSyncAviRecorder recorder, const AviAudioFormat* format);
Result AvSync_AviRecorderGetAudioFormat(HAvSyncAviRecorder recorder, AviAudioFormat* format);

// The sink's picture format is an AvSyncImageFormat. It is called inside AvSync_RecDecoderInput.
Result AvSync_RecDecoderCreate(HAvSync engine, HAvSyncRecDecoder* decoder, const AviRecSink* sink);
Result AvSync_RecDecoderRelease(HAvSync engine, HAvSyncRecDecoder* decoder);
// kAvSyncErrCodecFailed for a frame that does not decode, after which the decoder goes on; else the sink's result.
Result AvSync_RecDecoderInput(HAvSyncRecDecoder decoder, const TDataPacketInfo* packet);

enum class AvSyncRecDecoderOption : int32_t {
    RecorderWord = -2, // accepted; no effect
    Deblocking = 1,
    Stride = 6, // accepted; rows are laid out as their format has it
    DecodeVideo = 14,
    DecodeAudio = 15,
    OutputFormat = 16,    // AvSyncImageFormat
    JpegQuality = 17,     // 0 means 10
    ConversionWords = 33, // accepted; no effect
    Deinterlace = 35,
};

Result AvSync_SetOption(HAvSyncRecDecoder decoder, AvSyncRecDecoderOption option, intptr_t value, intptr_t value2 = 0);

// The three functions above, as the recorder's settings take them with an engine for their owner.
const AviRecOwnerCallbacks& AvSync_RecDecoderCallbacks();

} // namespace korvane
