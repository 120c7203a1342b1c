// One DLL that can play any of the optional libraries, depending on the name that it is given. Its decoders paint
// every picture blue, and its other operations write one telling value. With INCOMPLETE two roles lack an export.
#include "avsync/picture/deinterlacer.h"
#include "avsync/picture/img_process.h"
#include "codecs/video/jpeg_decoder.h"
#include "codecs/video/mp4v_decoder.h"

#include <cstdlib>
#include <cstring>

using namespace korvane;

#define EXPORT(type) extern "C" __declspec(dllexport) type __stdcall

namespace {

struct Decoder {
    uint32_t maxWidth, maxHeight, outputWidth, outputHeight;
    uint8_t *outputY, *outputU, *outputV;
};

struct H264Options {
    uint32_t version;
    Decoder decoder;
};

template <typename Options>
int Create(Decoder** decoder, const Options& options)
{
    *decoder = new Decoder{options.maxWidth, options.maxHeight, options.outputWidth, options.outputHeight,
                           options.outputY,  options.outputU,   options.outputV};
    return 0;
}

int PaintBlue(Decoder* decoder)
{
    const size_t pixels = decoder->outputWidth * decoder->outputHeight;
    std::memset(decoder->outputY, 41, pixels);
    std::memset(decoder->outputU, 240, pixels / 4);
    std::memset(decoder->outputV, 110, pixels / 4);
    return 0;
}

int Destroy(Decoder** decoder)
{
    delete *decoder;
    *decoder = nullptr;
    return 0;
}

int blocks = 0;
TDeinterlacerInitOptions deinterlacer;

} // namespace

// clang-format off
EXPORT(int) StandIn_Blocks() { return blocks; }

EXPORT(void*) ippsMalloc_8u(int size) { ++blocks; return std::malloc(size); }
EXPORT(void) ippsFree(void* block) { --blocks; std::free(block); }
EXPORT(int) ippsCopy_8u(const void* from, void* to, int size) { std::memcpy(to, from, size); return 0; }
EXPORT(int) ippsSet_8u(uint8_t value, void* to, int size) { std::memset(to, value, size); return 0; }

EXPORT(int) H264Dec_Initial(Decoder** decoder, const H264Options* options) { return Create(decoder, options->decoder); }
EXPORT(int) H264Dec_OneFrame(Decoder*, void*) { return 0; }
EXPORT(int) H264Dec_GetDecFrame(Decoder* decoder) { return PaintBlue(decoder); }
EXPORT(int) H264Dec_SetOptions(Decoder*, const void*) { return 0; }
EXPORT(int) H264Dec_Release(Decoder** decoder) { return Destroy(decoder); }

EXPORT(int) JPEGDecIpp_Initial(Decoder** decoder, const TJPEGDecInitOptions* options) { return Create(decoder, *options); }
EXPORT(int) JPEGDecIpp_OneFrame(Decoder* decoder, TJPEGDecFrameInfo* info)
{
    *info = {decoder->maxWidth, decoder->maxHeight};
    return PaintBlue(decoder);
}
EXPORT(int) JPEGDecIpp_GetDecFrame(Decoder*) { return 0; }
EXPORT(int) JPEGDecIpp_Release(Decoder** decoder) { return Destroy(decoder); }

EXPORT(int) Mp4VDecIpp_Initial(Decoder** decoder, const TMp4VDecInitOptions* options) { return Create(decoder, *options); }
EXPORT(int) Mp4VDecIpp_OneFrame(Decoder* decoder, TMp4VDecFrameInfo* info)
{
    *info = {.width = decoder->maxWidth, .height = decoder->maxHeight, .pictureValid = 1};
    return PaintBlue(decoder);
}
EXPORT(int) Mp4VDecIpp_GetDecFrame(Decoder*) { return 0; }
EXPORT(int) Mp4VDecIpp_SetOptions(Decoder*, const void*) { return 0; }
EXPORT(int) Mp4VDecIpp_Release(Decoder** decoder) { return Destroy(decoder); }

EXPORT(int) DeInterlacerIpp_Initial(void** handle, const TDeinterlacerInitOptions* options)
{
    *handle = &(deinterlacer = *options);
    return 0;
}
EXPORT(int) DeInterlacerIpp_OneFrame(void*, void*) { *deinterlacer.output[0] = 0xD1; return 0; }
EXPORT(int) DeInterlacerIpp_SetOptions(void*, const void*) { return 0; }
EXPORT(int) DeInterlacerIpp_Release(void**) { return 0; }

// stand_in.def gives these their decorated names.
EXPORT(int) ImgInitial(void** handle, const void*) { *handle = &blocks; return 0; }
EXPORT(int) ImgOneFrame(void*, const TImgProcessFrame* frame) { *frame->target[0] = 0x1C; return 0; }
EXPORT(int) ImgRelease(void**) { return 0; }

#ifndef INCOMPLETE
EXPORT(int) ippsZero_8u(void* to, int size) { std::memset(to, 0, size); return 0; }
EXPORT(int) JPEGDecIpp_SetOptions(Decoder*, const void*) { return 0; }
#endif
// clang-format on
