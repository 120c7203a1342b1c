// The public functions: they check their arguments and let no exception out.
#include "avirec/avirec.h"

#include "avirec/session.h"
#include "foundation/packet/data_packet.h"

#include <utility>

namespace korvane {
namespace {

// The bodies dereference the handles and records that they capture, so none may run before its
// arguments are known to be there. Work that may allocate goes through here, which is what keeps
// an out-of-memory exception from reaching the host.
template <typename Body>
Result Checked(bool argumentsGiven, Body body)
{
    return argumentsGiven ? CatchOutOfMemory(body) : kErrBadArgument;
}

template <typename Value>
Result Read(const Value& value, Value& out)
{
    out = value;
    return kOk;
}

// The count moves only when the choice was taken. A cancelled dialog or a refused compressor
// therefore does not look like a new choice to the sessions.
Result NoteChange(Result result, uint32_t& changes)
{
    if (!Failed(result))
        ++changes;
    return result;
}

// A choice of the session's own is not overwritten by what the settings hold now.
Result NoteOwnChoice(Result result, uint32_t& adopted, uint32_t changes)
{
    // With the settings at change 3, a session that makes its own choice notes 3 as adopted. The
    // two numbers then differ again only once the settings reach 4.
    if (!Failed(result))
        adopted = changes;
    return result;
}

} // namespace

Result AviRec_CreateSettings(HAviRecSettings* settings, void* owner, const AviRecOwnerCallbacks* callbacks)
{
    // All three callbacks are required, even from a host that will only feed decoded pictures.
    const bool complete = callbacks && callbacks->createDecoder && callbacks->releaseDecoder && callbacks->inputPacket;
    // The caller's handle is written only after the object exists, so a failure leaves it as it
    // was.
    return Checked(settings && owner && complete, [&] {
        *settings = new AviRecSettings{owner, *callbacks};
        return kOk;
    });
}

Result AviRec_ReleaseSettings(HAviRecSettings* settings)
{
    // A null handle is an error here, unlike in AviRec_Release, which has a code of its own for
    // it.
    if (!settings || !*settings)
        return kErrBadArgument;
    // The handle is cleared as the object goes, so a second release gets kErrBadArgument instead
    // of deleting twice. Sessions must be gone by now: their release reads the owner and its
    // callbacks from the settings.
    delete std::exchange(*settings, nullptr);
    return kOk;
}

Result AviRec_SettingsChooseVideoCompressor(HAviRecSettings settings, HWND__* parent, const char* title,
                                            const AviPictureShape* shape)
{
    return Checked(settings && shape, [&] {
        return NoteChange(settings->choices.ChooseCompressor(parent, title, *shape), settings->changes.video);
    });
}

Result AviRec_SettingsChooseAudioFormat(HAviRecSettings settings, HWND__* parent, const char* title,
                                        const AviPcmShape* shape)
{
    return Checked(settings && shape, [&] {
        return NoteChange(settings->choices.ChooseAudioFormat(parent, title, *shape), settings->changes.audio);
    });
}

Result AviRec_SettingsSetVideoCompressor(HAviRecSettings settings, const AviCompressor* compressor)
{
    return Checked(settings && compressor,
                   [&] { return NoteChange(settings->choices.SetCompressor(*compressor), settings->changes.video); });
}

Result AviRec_SettingsGetVideoCompressor(HAviRecSettings settings, AviCompressor* compressor)
{
    return settings && compressor ? Read(settings->choices.compressor, *compressor) : kErrBadArgument;
}

Result AviRec_SettingsSetAudioFormat(HAviRecSettings settings, const AviAudioFormat* format)
{
    return settings && format ? NoteChange(settings->choices.SetAudioFormat(*format), settings->changes.audio)
                              : kErrBadArgument;
}

Result AviRec_SettingsGetAudioFormat(HAviRecSettings settings, AviAudioFormat* format)
{
    return settings && format ? Read(settings->choices.audioFormat, *format) : kErrBadArgument;
}

Result AviRec_Create(HAviRecSettings settings, HAviRec* session, const TAviRecParam* param)
{
    // Cleared before the check, so after any failure the host holds a null handle, which
    // AviRec_Release accepts.
    if (session)
        *session = nullptr;
    return Checked(settings && session && param, [&] {
        *session = new AviRecSession{*settings, *param};
        return kOk;
    });
}

Result AviRec_CreateWithDecoder(HAviRecSettings settings, HAviRec* session, const TAviRecParam* param)
{
    if (const Result result = AviRec_Create(settings, session, param); Failed(result))
        return result;
    const Result result = (*session)->CreateDecoder();
    // A session without its decoder is of no use to this caller, so it is deleted at once and the
    // decoder's error is passed on with a null handle.
    if (Failed(result))
        delete std::exchange(*session, nullptr);
    return result;
}

Result AviRec_Release(HAviRec* session)
{
    if (!session)
        return kErrBadArgument;
    if (!*session)
        return kAviRecNothingToRelease;
    // A release goes on whatever the last file's close said; a host that wants to know stops first.
    IgnoreResult(AviRec_Stop(*session));
    // The decoder goes before the session that it was created for. If the owner fails to release
    // it, the session and the handle stay, with the recording already stopped, and the host can
    // call again. A session without a decoder skips the callback.
    if (const AviRecSettings& settings = (*session)->settings; (*session)->decoder) {
        if (const Result result = settings.callbacks.releaseDecoder(settings.owner, &(*session)->decoder);
            Failed(result))
            return result;
    }
    delete std::exchange(*session, nullptr);
    return kOk;
}

Result AviRec_Start(HAviRec session, const TAviRecStartParam* param)
{
    return Checked(session && param, [&] { return session->Start(*param); });
}

Result AviRec_Stop(HAviRec session)
{
    return Checked(session, [&] { return session->Stop(); });
}

Result AviRec_InputPicture(HAviRec session, AviRecKind kind, const AviRecMedia* media)
{
    // A session with a decoder gets its media from there, so the host may not feed it directly.
    // Only that is tested here: a null session or null media reaches InputDecoded as it is.
    return session && session->decoder ? kErrBadArgument : AviRecSession::InputDecoded(session, kind, media);
}

Result AviRec_InputPacket(HAviRec session, const TDataPacketInfo* packet)
{
    // The reverse of AviRec_InputPicture: packets need a decoder, so no session takes both kinds
    // of input from its host.
    return session && session->decoder && packet ? session->InputPacket(*packet) : kErrBadArgument;
}

Result AviRec_SetOption(HAviRec session, const AviRecOption& option)
{
    if (!session)
        return kErrBadArgument;
    // The type of the record held selects the Set that is called, so an alternative added to
    // AviRecOption needs a matching Set before this compiles.
    std::visit([&](const auto& each) { session->Set(each); }, option);
    return kOk;
}

Result AviRec_GetFileSize(HAviRec session, AviRecFileSize* size)
{
    return session && size ? Read(session->FileSize(), *size) : kErrBadArgument;
}

Result AviRec_ChooseVideoCompressor(HAviRec session, HWND__* parent, const char* title, const AviPictureShape* shape)
{
    return Checked(session && shape, [&] {
        // The result is taken first and the settings' count is read afterwards. A change made to
        // the settings while the dialog was open thus counts as already seen, and does not replace
        // what the user has just chosen.
        const Result result = session->choices.ChooseCompressor(parent, title, *shape);
        return NoteOwnChoice(result, session->adopted.video, session->settings.changes.video);
    });
}

Result AviRec_ChooseAudioFormat(HAviRec session, HWND__* parent, const char* title, const AviPcmShape* shape)
{
    return Checked(session && shape, [&] {
        const Result result = session->choices.ChooseAudioFormat(parent, title, *shape);
        return NoteOwnChoice(result, session->adopted.audio, session->settings.changes.audio);
    });
}

Result AviRec_SetVideoCompressor(HAviRec session, const AviCompressor* compressor)
{
    return Checked(session && compressor, [&] {
        // Only the session's own choices change; the settings and their count stay as they are, so
        // other sessions notice nothing.
        const Result result = session->choices.SetCompressor(*compressor);
        return NoteOwnChoice(result, session->adopted.video, session->settings.changes.video);
    });
}

Result AviRec_GetVideoCompressor(HAviRec session, AviCompressor* compressor)
{
    return session && compressor ? Read(session->choices.compressor, *compressor) : kErrBadArgument;
}

Result AviRec_SetAudioFormat(HAviRec session, const AviAudioFormat* format)
{
    return Checked(session && format, [&] {
        // Sound has its own count, so choosing a format here does not stop the session from
        // adopting a new video compressor from the settings.
        const Result result = session->choices.SetAudioFormat(*format);
        return NoteOwnChoice(result, session->adopted.audio, session->settings.changes.audio);
    });
}

Result AviRec_GetAudioFormat(HAviRec session, AviAudioFormat* format)
{
    return session && format ? Read(session->choices.audioFormat, *format) : kErrBadArgument;
}

} // namespace korvane
