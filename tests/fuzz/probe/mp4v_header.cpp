/*
 * Drives the MPEG-4 header parsers over the input through one bit reader, which is initialised,
 * given its buffer and started before the first parse. Each parser goes on where the last one
 * stopped, and the loop over the planes ends at the first that fails.
 */
#include "foundation/probe/mp4v_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace korvane;
    HGBEngine reader = nullptr;
    const TGBEngineOptions options;
    IgnoreResult(GBEngine_Initial(&reader, &options));
    IgnoreResult(GBEngine_SetBuffer(reader, data, static_cast<uint32_t>(size)));
    IgnoreResult(GBEngine_Start(reader));

    TMp4VObjectSequence sequence;
    TMp4VObjectLayer layer;
    IgnoreResult(Mp4VHeader_ParseVOS(reader, &sequence));
    IgnoreResult(Mp4VHeader_ParseVOL(reader, &layer));
    TMp4VShortHeader shortHeader;
    if (layer.shortHeader)
        IgnoreResult(Mp4VHeader_ParseShortHeader(reader, &shortHeader));

    // A plane's header cannot be split into its fields without these two widths from the layer.
    TMp4VObjectPlane plane{.timeIncrementBits = layer.timeIncrementBits, .quantPrecision = layer.quantPrecision};
    bool group = false;
    while (!Failed(Mp4VHeader_FindGOVOrVOP(reader)) && !Failed(Mp4VHeader_ParseGOV(reader, &group)) &&
           !Failed(Mp4VHeader_ParseVOP(reader, &plane)) && !Failed(Mp4VHeader_NextStartCode(reader)))
        IgnoreResult(Mp4VHeader_SkipUserData(reader));
    IgnoreResult(GBEngine_Release(&reader));
    return 0;
}
