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
    AvSync_RegisterMp4VDecoder();
    AvSync_RegisterJPEGDecoder();
    AvSync_RegisterH263Decoder();
    AvSync_RegisterG7221Decoder();
    AvSync_RegisterG729Decoder();
    AvSync_RegisterAMRDecoder();
    AvSync_RegisterJPEGEncoder();
    AvSync_RegisterAudioModule();
    AvSync_RegisterRenderHooks();
    AvSync_RegisterAACDecoder();
}

} // namespace korvane
