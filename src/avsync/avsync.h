// The media engine: received frames go in, pictures and sound come out on time.
//
// One engine serves the process and holds up to 128 channels, one for each stream. The owner deletes its channels
// before it releases the engine, and creates and releases the engine on one thread, which must pump messages.
// Everything else may be called from any thread, and several threads may feed one channel.
//
// Events and hooks arrive on the channel's render thread or on a feeding thread with no engine lock held. A channel
// keeps its render thread for life, but different channels' events may arrive at the same time on different threads.
// They may call back into the engine, except to delete their own channel or release the engine. The draw callback runs
// on the render thread under the display lock: it must not wait for another thread, so it posts messages and never
// sends them.
#pragma once

#include "avsync/avsync_types.h"
#include "foundation/os/owner.h"
#include "foundation/packet/media_frame.h"

namespace korvane {

// Registration fills the process-wide codec tables. It is idempotent, leaves rows bound to an optional library alone
// and always returns kOk.
Result AvSync_RegisterMp4VDecoder();
Result AvSync_RegisterJPEGDecoder();
Result AvSync_RegisterH263Decoder();
Result AvSync_RegisterG7221Decoder();
Result AvSync_RegisterG729Decoder();
Result AvSync_RegisterAMRDecoder();
Result AvSync_RegisterJPEGEncoder();
Result AvSync_RegisterAudioModule(); // without it an engine starts with no audio device
Result AvSync_RegisterRenderHooks(); // without it the draw callback is never called
Result AvSync_RegisterAACDecoder();
Result AvSync_RegisterG711Decoder(); // mu-law and A-law

// Runs every registration function above.
void AvSync_RegisterAll();
// The codecs whose rows have a decoder: the registered ones, and those of the optional libraries while an engine runs.
CodecSet AvSync_GetDecodableCodecs();

// Returns kOk or an error, which leaves `*engine` untouched. The callbacks are the defaults of new channels. `flags` is
// a set of EAvSyncFlag.
Result AvSync_Initial(HAvSync* engine, AvSyncEventCallback onEvent, AvSyncDrawCallback onDraw, WindowHandle host,
                      AudioFocus audioFocus, uint32_t audioLatencyMs, uint32_t version, uint32_t flags);
Result AvSync_Release(HAvSync* engine);
// The release for owners: it cannot be refused, and nobody is left to hear of a failure.
void AvSync_Close(HAvSync engine);
using AvSyncOwner = Owner<HAvSync, AvSync_Close>;
// Whether the engine can play sound. The device is tried when a channel first sets a mode with sound, or on the first
// call of this; without one the engine runs silently.
bool AvSync_HasSoundDevice(HAvSync engine);

// The flags in kAvSyncStartUpFlags keep their start-up values whatever is passed.
Result AvSync_SetFlags(HAvSync engine, uint32_t flags);
Result AvSync_GetFlags(HAvSync engine, uint32_t* flags);

Result AvSync_CreateChannel(HAvSync engine, HAvSyncChannel* channel, const TAvSyncChannelParam& param);

// Waits for calls and callbacks in progress on the channel; none follows.
Result AvSync_DeleteChannel(HAvSync engine, HAvSyncChannel* channel);

// `flags` is 0 or kAvSyncStartWaiting. A channel takes frames once it is started and has a media mode.
Result AvSync_StartChannel(HAvSyncChannel channel, uint32_t flags);

// Drops what is queued, silences the channel and forgets its media mode. The last picture stays on display until
// kAvSyncConfigBlank is sent.
Result AvSync_StopChannel(HAvSyncChannel channel);

// Copies one frame into the channel. kAvSyncErrQueueFull means that the caller may offer the same frame again.
Result AvSync_InputFrame(HAvSyncChannel channel, const MediaFrame& frame);
// The same for a frame in the words of a DataPacket record.
Result AvSync_InputPacket(HAvSyncChannel channel, const TDataPacketInfo* frame);

Result AvSync_SetChannelConfig(HAvSyncChannel channel, const TAvSyncChannelConfig& config);

// A null channel gives kErrBadArgument.
Result AvSync_SetOption(HAvSyncChannel channel, const AvSyncChannelOption& option);
Result AvSync_GetPresentedTimes(HAvSyncChannel channel, AvSyncPresentedTimes* times);

Result AvSync_GetRenderMode(HAvSyncChannel channel, AvSyncRenderMode* mode);

// `mode` comes from AvSyncSnapshotMode(). kFailed means that the channel has no picture yet.
Result AvSync_GetSnapshot(HAvSyncChannel channel, TAvSyncPicture* picture, uint32_t mode);

// Only JPEG and IYUV, always into a buffer of the engine's. The region is even-numbered and lies inside the picture.
Result AvSync_GetSnapshotRegion(HAvSyncChannel channel, TAvSyncPicture* picture, uint32_t mode,
                                const TAvSyncSnapshotRegion* region);

// Frees a snapshot that the engine allocated. It may outlive the engine.
Result AvSync_FreeSnapshot(TAvSyncPicture* picture);

} // namespace korvane
