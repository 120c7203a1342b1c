/*
 * Keeps a small wrapper around each recorder session and passes calls on to the session after a
 * null check. Control starts with the binding, which has the recorder make settings that carry the
 * engine and its decoder callbacks, and stores them in the engine. Creating a recorder needs those
 * settings, so it is refused until the binding has succeeded. Later calls reach the session
 * through the wrapper, and the release gives up the session and the wrapper together.
 */
#include "avsync/avi_bridge.h"

#include "avirec/avirec.h"
#include "avsync/engine.h"

#include <utility>

namespace korvane {

struct AvSyncAviRecorder {
    HAviRec session = nullptr;
};

namespace {

// Checks only the recorder handle. The arguments go on as they came, so a null among them is for
// the session function to answer.
template <typename Function, typename... Arguments>
Result Forward(Function function, HAvSyncAviRecorder recorder, Arguments... arguments)
{
    return recorder ? function(recorder->session, arguments...) : kErrNullArgument;
}

} // namespace

Result AvSync_BindAviRecorder(HAvSync engine)
{
    if (!engine)
        return kErrNullArgument;
    // A second binding keeps the settings that recorders may already have been created from.
    if (engine->aviSettings)
        return kOk;
    HAviRecSettings settings = nullptr;
    const Result result = AviRec_CreateSettings(&settings, engine, &AvSync_RecDecoderCallbacks());
    // A failure that leaves the handle null leaves the engine unbound, so a later call tries
    // again.
    engine->aviSettings.reset(settings);
    return result;
}

void AvSync_CloseAviRecSettings(HAviRecSettings settings)
{
    IgnoreResult(AviRec_ReleaseSettings(&settings));
}

Result AvSync_CreateAviRecorder(HAvSync engine, HAvSyncAviRecorder* recorder, const TAviRecParam* param)
{
    if (recorder)
        *recorder = nullptr;
    if (!engine || !recorder)
        return kErrNullArgument;
    // Tested before the settings, so an engine without a display reports that reason even when it
    // was never bound.
    if (engine->Flags() & kAvSyncNoDisplay)
        return kAvSyncErrNoDisplay;
    if (!engine->aviSettings)
        return kErrNotSupported;
    return CatchOutOfMemory([&] {
        auto created = std::make_unique<AvSyncAviRecorder>();
        const Result result = AviRec_Create(engine->aviSettings.get(), &created->session, param);
        // The wrapper passes to the caller unless the creation failed; otherwise the unique_ptr
        // frees it on return.
        if (!Failed(result))
            *recorder = created.release();
        return result;
    });
}

Result AvSync_ReleaseAviRecorder(HAvSyncAviRecorder* recorder)
{
    if (!recorder || !*recorder)
        return kErrNullArgument;
    // The caller's handle is null before the session is released, so it cannot be used again
    // whatever the result. The wrapper is deleted after the result has been taken.
    const std::unique_ptr<AvSyncAviRecorder> owned{std::exchange(*recorder, nullptr)};
    return AviRec_Release(&owned->session);
}

void AvSync_CloseAviRecorder(HAvSyncAviRecorder recorder)
{
    IgnoreResult(AvSync_ReleaseAviRecorder(&recorder));
}

Result AvSync_AviRecorderStart(HAvSyncAviRecorder recorder, const TAviRecStartParam* param)
{
    return Forward(AviRec_Start, recorder, param);
}

Result AvSync_AviRecorderStop(HAvSyncAviRecorder recorder)
{
    return Forward(AviRec_Stop, recorder);
}

Result AvSync_AviRecorderInputPicture(HAvSyncAviRecorder recorder, AviRecKind kind, const AviRecMedia* media)
{
    return Forward(AviRec_InputPicture, recorder, kind, media);
}

Result AvSync_AviRecorderGetFileSize(HAvSyncAviRecorder recorder, AviRecFileSize* size)
{
    return Forward(AviRec_GetFileSize, recorder, size);
}

Result AvSync_SetOption(HAvSyncAviRecorder recorder, const AviRecOption& option)
{
    // Written out because Forward takes its arguments by value and would copy the option.
    return recorder ? AviRec_SetOption(recorder->session, option) : kErrNullArgument;
}

Result AvSync_AviRecorderChooseVideoCompressor(HAvSyncAviRecorder recorder, WindowHandle parent, const char* title,
                                               const AviPictureShape* shape)
{
    return Forward(AviRec_ChooseVideoCompressor, recorder, parent, title, shape);
}

Result AvSync_AviRecorderChooseAudioFormat(HAvSyncAviRecorder recorder, WindowHandle parent, const char* title,
                                           const AviPcmShape* shape)
{
    return Forward(AviRec_ChooseAudioFormat, recorder, parent, title, shape);
}

Result AvSync_AviRecorderSetVideoCompressor(HAvSyncAviRecorder recorder, const AviCompressor* compressor)
{
    return Forward(AviRec_SetVideoCompressor, recorder, compressor);
}

Result AvSync_AviRecorderGetVideoCompressor(HAvSyncAviRecorder recorder, AviCompressor* compressor)
{
    return Forward(AviRec_GetVideoCompressor, recorder, compressor);
}

Result AvSync_AviRecorderSetAudioFormat(HAvSyncAviRecorder recorder, const AviAudioFormat* format)
{
    return Forward(AviRec_SetAudioFormat, recorder, format);
}

Result AvSync_AviRecorderGetAudioFormat(HAvSyncAviRecorder recorder, AviAudioFormat* format)
{
    return Forward(AviRec_GetAudioFormat, recorder, format);
}

} // namespace korvane
