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

uint32_t AvSync_GetDecodableCodecs()
{
    constexpr std::pair<VideoRow, uint32_t> kVideoRows[] = {{VideoRow::H263, kCodecH263},
                                                            {VideoRow::Jpeg, kCodecJpeg},
                                                            {VideoRow::Mpeg4, kCodecMpeg4},
                                                            {VideoRow::H264, kCodecH264}};
    constexpr std::pair<AudioRow, uint32_t> kAudioRows[] = {{AudioRow::G7221, kCodecG7221},
                                                            {AudioRow::G729, kCodecG729A},
                                                            {AudioRow::Aac, kCodecAac},
                                                            {AudioRow::Amr, kCodecGamr | kCodecSamr},
                                                            {AudioRow::G711, kCodecG711U | kCodecG711A}};
    uint32_t codecs = 0;
    for (const auto& [row, codec] : kVideoRows) {
        if (Codecs().Video(row).builtIn || Codecs().Video(row).library)
            codecs |= codec;
    }
    for (const auto& [row, codec] : kAudioRows) {
        if (Codecs().Audio(row))
            codecs |= codec;
    }
    return codecs;
}

} // namespace korvane
