// The rows of the built-in video codecs, which are called through their typed faces.
#include "avsync/avsync.h"
#include "avsync/codec/row_decoder.h"

namespace korvane {
namespace {

// A built-in decoder, which takes each frame through its typed DecodeFrame.
template <class Records>
constexpr DecoderCalls<Records> BuiltIn(DecoderCalls<Records> calls)
{
    // The type of the decode pointer, which names the codec's frame record, selects the matching
    // DecodeFrame. The tables below therefore leave that slot null.
    calls.decode = DecodeFrame;
    return calls;
}

// These tables are template arguments by reference, so they need static storage and must stay at
// namespace scope.
constexpr auto kJpeg = BuiltIn<JpegRecords>(
    {JPEGDec_Initial, nullptr, JPEGDec_GetDecFrame, JPEGDec_SetOptions, JPEGDec_Release, JPEGDec_GetKernelTable});
constexpr auto kMpeg4 = BuiltIn<Mpeg4Records>(
    {Mp4VDec_Initial, nullptr, Mp4VDec_GetDecFrame, Mp4VDec_SetOptions, Mp4VDec_Release, Mp4VDec_GetKernelTable});
// Without a kernel table call the last member stays null, and the row decoder's Open skips that
// step.
constexpr auto kH263 =
    BuiltIn<H263Records>({H263Dec_Initial, nullptr, H263Dec_GetDecFrame, H263Dec_SetOptions, H263Dec_Release});

Result Register(VideoRow row, TVideoDecoderEntry entry)
{
    // Only the built-in layer is tested and written; a library in the same row is untouched, and
    // PictureDecoder prefers it.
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
    // OneFrame stands for the whole entry: if it is set, all four calls are kept.
    if (!Codecs().jpegEncoder.OneFrame)
        Codecs().jpegEncoder = {JPEGEnc_Initial, JPEGEnc_OneFrame, JPEGEnc_SetOptions, JPEGEnc_Release};
    return kOk;
}

} // namespace korvane
