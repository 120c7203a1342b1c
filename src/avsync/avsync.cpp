// The public functions: they check their arguments, keep the channel alive for the call and let no exception out.
#include "avsync/avsync.h"

#include "avsync/channel.h"
#include "avsync/channel_list.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

namespace korvane {
namespace {

// Runs the body on a live channel. The code for a missing channel is a parameter because some of
// the public functions answer with kErrBadArgument instead.
template <typename Body>
Result WithChannel(HAvSyncChannel handle, Body body, Result withoutChannel = kErrNullArgument)
{
    // Must stay in scope until the body has returned: it is what keeps the channel from being
    // deleted by another thread meanwhile.
    const ChannelUse channel{handle};
    return channel ? CatchOutOfMemory([&] { return body(*channel); }) : withoutChannel;
}

} // namespace

Result AvSync_Release(HAvSync* engine)
{
    // The two nulls differ: no pointer at all gives kErrBadArgument, a pointer to a null handle
    // kErrNullArgument.
    if (!engine)
        return kErrBadArgument;
    if (!*engine)
        return kErrNullArgument;
    // The caller's handle is already null while the destructor runs.
    delete std::exchange(*engine, nullptr);
    return kOk;
}

void AvSync_Close(HAvSync engine)
{
    // Clears only this function's copy of the handle; the owner's stays as it was.
    IgnoreResult(AvSync_Release(&engine));
}

bool AvSync_HasSoundDevice(HAvSync engine)
{
    return engine && engine->HasSound();
}

Result AvSync_SetFlags(HAvSync engine, uint32_t flags)
{
    return engine ? CatchOutOfMemory([&] { return engine->SetFlags(flags); }) : kErrNullArgument;
}

Result AvSync_GetFlags(HAvSync engine, uint32_t* flags)
{
    if (!engine || !flags)
        return kErrNullArgument;
    *flags = engine->Flags();
    return kOk;
}

Result AvSync_CreateChannel(HAvSync engine, HAvSyncChannel* channel, const TAvSyncChannelParam& param)
{
    // Cleared before the checks, so a failed call does not leave an old handle behind.
    if (channel)
        *channel = nullptr;
    if (!engine || !channel)
        return kErrNullArgument;
    return CatchOutOfMemory([&] { return engine->CreateChannel(param, *channel); });
}

Result AvSync_DeleteChannel(HAvSync engine, HAvSyncChannel* channel)
{
    // The handle is cleared before the deletion starts and stays null even if that fails. With a
    // null engine it is left untouched, because the exchange is not reached.
    return engine && channel ? engine->DeleteChannel(std::exchange(*channel, nullptr)) : kErrNullArgument;
}

Result AvSync_StartChannel(HAvSyncChannel channel, uint32_t flags)
{
    return WithChannel(channel, [&](TAvSyncChannel& used) {
        used.Start(flags);
        return kOk;
    });
}

Result AvSync_StopChannel(HAvSyncChannel channel)
{
    return WithChannel(channel, [](TAvSyncChannel& used) {
        used.Stop();
        return kOk;
    });
}

Result AvSync_InputPacket(HAvSyncChannel channel, const TDataPacketInfo* frame)
{
    // The record has to be checked before MediaFrameOf reads it; the channel is checked in
    // AvSync_InputFrame.
    if (!frame || !frame->packet)
        return kErrNullArgument;
    return AvSync_InputFrame(channel, MediaFrameOf(*frame));
}

Result AvSync_InputFrame(HAvSyncChannel channel, const MediaFrame& frame)
{
    return WithChannel(channel, [&](TAvSyncChannel& used) { return used.Input(frame); });
}

Result AvSync_SetChannelConfig(HAvSyncChannel channel, const TAvSyncChannelConfig& config)
{
    return WithChannel(channel, [&](TAvSyncChannel& used) { return used.Configure(config); });
}

Result AvSync_SetOption(HAvSyncChannel channel, const AvSyncChannelOption& option)
{
    return WithChannel(
        channel, [&](TAvSyncChannel& used) { return used.SetOption(option); }, kErrBadArgument);
}

Result AvSync_GetPresentedTimes(HAvSyncChannel channel, AvSyncPresentedTimes* times)
{
    // Comes before the channel is looked up, so a call with both missing gives kErrNullArgument,
    // not the kErrBadArgument below.
    if (!times)
        return kErrNullArgument;
    return WithChannel(
        channel,
        [&](TAvSyncChannel& used) {
            *times = used.PresentedTimes();
            return kOk;
        },
        kErrBadArgument);
}

Result AvSync_GetRenderMode(HAvSyncChannel channel, AvSyncRenderMode* mode)
{
    if (!mode)
        return kErrNullArgument;
    return WithChannel(channel, [&](TAvSyncChannel& used) {
        *mode = used.RenderMode();
        return kOk;
    });
}

Result AvSync_GetSnapshot(HAvSyncChannel channel, TAvSyncPicture* picture, uint32_t mode)
{
    return WithChannel(channel, [&](TAvSyncChannel& used) {
        // Checked inside the body, so a missing channel is reported first, with kErrNullArgument,
        // and a missing picture only on a live channel.
        return picture ? used.Snapshot(*picture, mode, nullptr) : kErrBadArgument;
    });
}

Result AvSync_GetSnapshotRegion(HAvSyncChannel channel, TAvSyncPicture* picture, uint32_t mode,
                                const TAvSyncSnapshotRegion* region)
{
    return WithChannel(channel, [&](TAvSyncChannel& used) {
        // The size must match exactly. The record's initialiser sets it; a caller that zeroes the
        // record has to fill it in again. The pointers are tested first, as the size is read
        // through one of them.
        return picture && region && region->size == sizeof *region ? used.Snapshot(*picture, mode, region)
                                                                   : kErrBadArgument;
    });
}

Result AvSync_FreeSnapshot(TAvSyncPicture* picture)
{
    if (!picture)
        return kErrNullArgument;
    // The data must come from malloc, so a picture that was written into the caller's own buffer
    // does not belong here. Clearing the pointer makes a second call harmless, since free ignores
    // null.
    std::free(std::exchange(picture->data, nullptr));
    return kOk;
}

} // namespace korvane
