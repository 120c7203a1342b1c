// A row is written only while it is empty, because a running engine may be reading it when a second control registers.
#include "avsync/avsync.h"
#include "avsync/codec/codec_tables.h"

namespace korvane {
namespace {

Result Enable(bool& module)
{
    if (!module)
        module = true;
    return kOk;
}

} // namespace

Result AvSync_RegisterAudioModule()
{
    return Enable(Codecs().audioModule);
}

Result AvSync_RegisterRenderHooks()
{
    return Enable(Codecs().renderHooks);
}

void AvSync_RegisterAll()
{
    // A module that cannot be registered is missing when it is asked for, and that is said there.
    IgnoreResult(AvSync_RegisterMp4VDecoder());
    IgnoreResult(AvSync_RegisterJPEGDecoder());
    IgnoreResult(AvSync_RegisterH263Decoder());
    IgnoreResult(AvSync_RegisterG7221Decoder());
    IgnoreResult(AvSync_RegisterG729Decoder());
    IgnoreResult(AvSync_RegisterAMRDecoder());
    IgnoreResult(AvSync_RegisterJPEGEncoder());
    IgnoreResult(AvSync_RegisterAudioModule());
    IgnoreResult(AvSync_RegisterRenderHooks());
    IgnoreResult(AvSync_RegisterAACDecoder());
    IgnoreResult(AvSync_RegisterG711Decoder());
}

CodecSet AvSync_GetDecodableCodecs()
{
    return CodecsWhere([](const CodecRow& codec) {
        if (codec.videoRow)
            return Codecs().Video(*codec.videoRow).builtIn || Codecs().Video(*codec.videoRow).library;
        return codec.audioRow && Codecs().Audio(*codec.audioRow);
    });
}

} // namespace korvane
