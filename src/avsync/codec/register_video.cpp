// The rows of the built-in video codecs.
#include "avsync/avsync.h"
#include "avsync/codec/codec_tables.h"
#include "codecs/video/h263_decoder.h"
#include "codecs/video/jpeg_decoder.h"
#include "codecs/video/mp4v_decoder.h"

namespace korvane {
namespace {

// A table entry for a function whose second argument is a record of its codec's own.
template <auto Function, typename First, typename Record>
constexpr auto Untyped(Result (*)(First, Record*))
{
    return +[](First first, void* record) { return Function(first, static_cast<Record*>(record)); };
}

template <auto Function>
constexpr auto kUntyped = Untyped<Function>(Function);

Result Register(VideoRow row, const TVideoDecoderEntry& entry)
{
    if (!Codecs().Video(row).builtIn.OneFrame)
        Codecs().Video(row).builtIn = entry;
    return kOk;
}

} // namespace

Result AvSync_RegisterJPEGDecoder()
{
    return Register(VideoRow::Jpeg,
                    {kUntyped<JPEGDec_Initial>, kUntyped<JPEGDec_OneFrame>, JPEGDec_GetDecFrame, JPEGDec_SetOptions,
                     JPEGDec_Release, JPEGDec_GetKernelTable, VideoDec_FreeKernelTable});
}

Result AvSync_RegisterMp4VDecoder()
{
    return Register(VideoRow::Mpeg4,
                    {kUntyped<Mp4VDec_Initial>, kUntyped<Mp4VDec_OneFrame>, Mp4VDec_GetDecFrame, Mp4VDec_SetOptions,
                     Mp4VDec_Release, Mp4VDec_GetKernelTable, VideoDec_FreeKernelTable});
}

Result AvSync_RegisterH263Decoder()
{
    return Register(VideoRow::H263, {kUntyped<H263Dec_Initial>, kUntyped<H263Dec_OneFrame>, H263Dec_GetDecFrame,
                                     H263Dec_SetOptions, H263Dec_Release});
}

Result AvSync_RegisterJPEGEncoder()
{
    if (!Codecs().jpegEncoder.OneFrame)
        Codecs().jpegEncoder = {JPEGEnc_Initial, JPEGEnc_OneFrame, JPEGEnc_SetOptions, JPEGEnc_Release};
    return kOk;
}

} // namespace korvane
