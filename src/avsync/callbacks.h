// Where a channel's events and decoded media go. Callers work on a copy, so that no lock is held during a call.
#pragma once

#include "avsync/avsync_types.h"
#include "foundation/base/bytes.h"

namespace korvane {

struct ChannelCallbacks {
    struct Hook {
        AvSyncHook function = nullptr;
        void* context = nullptr;
    };

    AvSyncEventCallback onEvent = nullptr;
    void* eventContext = nullptr;
    Hook renderHook, secondHook;
    bool notifyVideo = false;
    bool notifyAudio = false;
    ByteSpan pictureBuffer, soundBuffer; // the owner's, if it gave any

    void Send(const AvSyncEvent& event) const
    {
        if (onEvent)
            onEvent(eventContext, event);
    }

    const Hook& ActiveHook() const { return renderHook.function ? renderHook : secondHook; }
    bool WantsPictures() const { return notifyVideo && ActiveHook().function; }
    bool WantsSound() const { return notifyAudio && ActiveHook().function; }
    void Deliver(AvSyncHookMedia media) const
    {
        // The hook's answer changes nothing here.
        IgnoreResult(ActiveHook().function(ActiveHook().context, media));
    }
};

} // namespace korvane
