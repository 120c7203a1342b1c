// The headers of an MPEG-4 Visual elementary stream (ISO/IEC 14496-2), read through a GB Engine in linear mode.
//
// Only what a simple-profile decoder can play is accepted. Results are 0, -1 (refused, or the data ended),
// kErrMissingMarker and kErrEmptyPicture; after a failure the record may be partly filled. A stream's first frame is
// read with ParseVOS and ParseVOL; each frame then with FindGOVOrVOP, ParseGOV and ParseVOP, or with ParseShortHeader
// if the layer says so.
#pragma once

#include "foundation/bits/gb_engine.h"

namespace korvane {

inline constexpr Result kErrMissingMarker = ResultCode(0x80010001);
// A layer whose width or height is 0, as an encoder writes 8192 into the 13-bit fields: no picture has that size.
inline constexpr Result kErrEmptyPicture = ResultCode(0x80010002);

enum class VopType : uint32_t { Intra = 0, Predicted = 1, Bidirectional = 2, Sprite = 3 };

// Fields whose flag is clear are left as they were.
struct TMp4VObjectSequence {
    uint32_t profileAndLevel = 0;
    uint32_t visualObjectType = 0;
    uint32_t visualObjectVerid = 0;
    uint32_t visualObjectPriority = 0;
    uint32_t videoFormat = 0;
    uint32_t videoRange = 0;
    uint32_t colourPrimaries = 0;
    uint32_t transferCharacteristics = 0;
    uint32_t matrixCoefficients = 0;
    bool videoSignalType = false;
    bool colourDescription = false;
    bool isVisualObjectIdentifier = false;
};

struct TMp4VObjectLayer {
    uint32_t objectTypeIndication = 0;
    uint32_t verid = 0;
    uint32_t priority = 0;
    uint32_t aspectRatioInfo = 0;
    uint32_t timeResolution = 0;
    uint32_t timeIncrementBits = 0; // 0 at a resolution of 1, although such a stream codes one bit
    uint32_t fixedTimeIncrement = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t quantPrecision = 0;
    uint32_t quantType = 0;
    uint32_t spriteEnable = 0;
    bool shortHeader = false; // no layer header at all, but a short-header picture
    bool fixedVopRate = false;
    bool resyncMarkers = false;
    bool dataPartitioned = false;
    bool reversibleVlc = false;
    bool quarterSample = false;
};

struct TMp4VObjectPlane {
    VopType codingType = VopType::Intra; // a plane that is not coded reports Predicted
    // The caller fills these four from the layer.
    uint32_t timeResolution = 0;
    uint32_t timeIncrementBits = 0;
    uint32_t quantPrecision = 0;
    uint32_t macroblockNumberBits = 0;
    bool coded = false;
    bool present = false;
};

struct TMp4VShortHeader {
    VopType codingType = VopType::Intra;
    uint32_t sourceFormat = 0; // 1 to 5: see H263StandardSize in h263_header.h
};

bool Mp4VHeader_IsVOS(HGBEngine reader);
Result Mp4VHeader_SkipUserData(HGBEngine reader);
Result Mp4VHeader_NextStartCode(HGBEngine reader);
// Also succeeds when a video object or a short-header picture comes first.
Result Mp4VHeader_ParseVOS(HGBEngine reader, TMp4VObjectSequence* sequence);
Result Mp4VHeader_ParseVOL(HGBEngine reader, TMp4VObjectLayer* layer);
Result Mp4VHeader_FindGOVOrVOP(HGBEngine reader);
Result Mp4VHeader_ParseGOV(HGBEngine reader, bool* present);
Result Mp4VHeader_ParseVOP(HGBEngine reader, TMp4VObjectPlane* plane);
Result Mp4VHeader_ParseShortHeader(HGBEngine reader, TMp4VShortHeader* header);

} // namespace korvane
