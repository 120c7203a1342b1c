// AVI recording: decoded pictures and sound go in with their capture times, and AVI files come out.
//
// A settings object carries the choice of compressor and audio format from one session to the next, and must outlive
// its sessions. Nothing here takes a lock: the owner makes one call at a time on each object, from any thread.
// Callbacks run inside the input calls. The dialogs are modal.
//
// A null handle or record gives kErrBadArgument; a cancelled dialog or a refused choice gives kFailed.
#pragma once

#include "avirec/avirec_types.h"

namespace korvane {

Result AviRec_CreateSettings(HAviRecSettings* settings, void* owner, const AviRecOwnerCallbacks* callbacks);
Result AviRec_ReleaseSettings(HAviRecSettings* settings);

// Sessions adopt these choices at their next start.
Result AviRec_SettingsChooseVideoCompressor(HAviRecSettings settings, HWND__* parent, const char* title,
                                            const AviPictureShape* shape);
Result AviRec_SettingsChooseAudioFormat(HAviRecSettings settings, HWND__* parent, const char* title,
                                        const AviPcmShape* shape);
Result AviRec_SettingsSetVideoCompressor(HAviRecSettings settings, const AviCompressor* compressor);
Result AviRec_SettingsGetVideoCompressor(HAviRecSettings settings, AviCompressor* compressor);
Result AviRec_SettingsSetAudioFormat(HAviRecSettings settings, const AviAudioFormat* format);
Result AviRec_SettingsGetAudioFormat(HAviRecSettings settings, AviAudioFormat* format);

// The first kind of session is fed through AviRec_InputPicture, the second through AviRec_InputPacket.
Result AviRec_Create(HAviRecSettings settings, HAviRec* session, const TAviRecParam* param);
Result AviRec_CreateWithDecoder(HAviRecSettings settings, HAviRec* session, const TAviRecParam* param);
// Finishes a running recording. The session stays when its owner fails to release the decoder.
Result AviRec_Release(HAviRec* session);

// Replaces the file of that name. At a limit, and always before 2 GB, the recording goes on in NAME(1).avi and so on,
// passing over names that are taken.
Result AviRec_Start(HAviRec session, const TAviRecStartParam* param);
// A file without media is removed.
Result AviRec_Stop(HAviRec session);

// After kAviRecErrWrite the file has been finished with what it could hold, and further input gives kAviRecErrNoFile.
Result AviRec_InputPicture(HAviRec session, AviRecKind kind, const AviRecMedia* media);
Result AviRec_InputPacket(HAviRec session, const TDataPacketInfo* packet);

Result AviRec_SetOption(HAviRec session, const AviRecOption& option);
// Zero while no file is open.
Result AviRec_GetFileSize(HAviRec session, AviRecFileSize* size);

// The session's own choices, which apply from its next file.
Result AviRec_ChooseVideoCompressor(HAviRec session, HWND__* parent, const char* title, const AviPictureShape* shape);
Result AviRec_ChooseAudioFormat(HAviRec session, HWND__* parent, const char* title, const AviPcmShape* shape);
Result AviRec_SetVideoCompressor(HAviRec session, const AviCompressor* compressor);
Result AviRec_GetVideoCompressor(HAviRec session, AviCompressor* compressor);
Result AviRec_SetAudioFormat(HAviRec session, const AviAudioFormat* format);
Result AviRec_GetAudioFormat(HAviRec session, AviAudioFormat* format);

} // namespace korvane
