#include "foundation/probe/mp4v_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korvane;
    HGBEngine reader = nullptr;
    const TGBEngineOptions options;
    GBEngine_Initial(&reader, &options);
    GBEngine_SetBuffer(reader, data, static_cast<uint32_t>(size));
    GBEngine_Start(reader);

    TMp4VObjectSequence sequence;
    TMp4VObjectLayer layer;
    Mp4VHeader_ParseVOS(reader, &sequence);
    Mp4VHeader_ParseVOL(reader, &layer);
    TMp4VShortHeader shortHeader;
    if (layer.shortHeader)
        Mp4VHeader_ParseShortHeader(reader, &shortHeader);

    TMp4VObjectPlane plane{.timeIncrementBits = layer.timeIncrementBits, .quantPrecision = layer.quantPrecision};
    bool group = false;
    while (!Failed(Mp4VHeader_FindGOVOrVOP(reader)) && !Failed(Mp4VHeader_ParseGOV(reader, &group)) &&
           !Failed(Mp4VHeader_ParseVOP(reader, &plane)) && !Failed(Mp4VHeader_NextStartCode(reader)))
        Mp4VHeader_SkipUserData(reader);
    GBEngine_Release(&reader);
    return 0;
}
