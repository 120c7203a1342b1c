// The rows of the built-in video codecs, which are called through their typed faces.
#include "avsync/avsync.h"
#include "avsync/codec/row_decoder.h"

namespace korvane {
namespace {

constexpr DecoderCalls<JpegRecords> kJpeg{.initial = JPEGDec_Initial,
                                          .decode = DecodeFrame,
                                          .getDecFrame = JPEGDec_GetDecFrame,
                                          .setOptions = JPEGDec_SetOptions,
                                          .release = JPEGDec_Release,
                                          .getKernelTable = JPEGDec_GetKernelTable};
constexpr DecoderCalls<Mpeg4Records> kMpeg4{.initial = Mp4VDec_Initial,
                                            .decode = DecodeFrame,
                                            .getDecFrame = Mp4VDec_GetDecFrame,
                                            .setOptions = Mp4VDec_SetOptions,
                                            .release = Mp4VDec_Release,
                                            .getKernelTable = Mp4VDec_GetKernelTable};
constexpr DecoderCalls<H263Records> kH263{.initial = H263Dec_Initial,
                                          .decode = DecodeFrame,
                                          .getDecFrame = H263Dec_GetDecFrame,
                                          .setOptions = H263Dec_SetOptions,
                                          .release = H263Dec_Release};

Result Register(VideoRow row, TVideoDecoderEntry entry)
{
    if (!Codecs().Video(row).builtIn)
        Codecs().Video(row).builtIn = entry;
    return kOk;
}

} // namespace

Result AvSync_RegisterJPEGDecoder()
{
    return Register(VideoRow::Jpeg, NewRowDecoder<JpegRecords, kJpeg>);
}

Result AvSync_RegisterMp4VDecoder()
{
    return Register(VideoRow::Mpeg4, NewRowDecoder<Mpeg4Records, kMpeg4>);
}

Result AvSync_RegisterH263Decoder()
{
    return Register(VideoRow::H263, NewRowDecoder<H263Records, kH263>);
}

Result AvSync_RegisterJPEGEncoder()
{
    if (!Codecs().jpegEncoder.OneFrame)
        Codecs().jpegEncoder = {JPEGEnc_Initial, JPEGEnc_OneFrame, JPEGEnc_SetOptions, JPEGEnc_Release};
    return kOk;
}

} // namespace korvane
