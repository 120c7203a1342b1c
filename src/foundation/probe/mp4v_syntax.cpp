/*
 * Reads MPEG-4 Visual headers in stream order: sequence and visual object, layer, then the group
 * headers and time bases of later frames. Each reader takes its bits from the shared BitReader and
 * leaves it where the next one begins, so the order of the reads is itself the syntax and one bit
 * too many or too few spoils all that follows. The layer code serves two callers: ReadLayerSize
 * takes any profile and stops behind the height, while ReadLayer insists on the simple profile and
 * reads on through the tools and user data.
 */
#include "foundation/probe/mp4v_syntax.h"

namespace korvane::mp4v {
namespace {

constexpr unsigned kPrefixBits = 24;
constexpr uint32_t kShortVideoEndMarker = 0x3F;
constexpr uint32_t kVideoObjectType = 1;
constexpr uint32_t kLastListedAspectRatio = 5;
constexpr uint32_t kExtendedAspectRatio = 15;
constexpr uint32_t kChroma420 = 1;
constexpr unsigned kVbvParameterBits = 79;

enum class Profiles { Any, SimpleOnly };

// Peek does not move the reader, so this can be asked before each byte. The 24 bits are the bytes
// 00 00 01 that begin every start code.
bool AtPrefix(const BitReader& in)
{
    return in.Peek(kPrefixBits) == 1;
}

Result ReadVisualObject(BitReader& in, TMp4VObjectSequence& sequence)
{
    if (!in.Accept(32, kVisualObjectStartCode))
        return kFailed;
    sequence.isVisualObjectIdentifier = in.Flag();
    if (sequence.isVisualObjectIdentifier) {
        sequence.visualObjectVerid = in.Read(4);
        sequence.visualObjectPriority = in.Read(3);
    }
    sequence.visualObjectType = in.Read(4);
    if (sequence.visualObjectType != kVideoObjectType)
        return kFailed;
    sequence.videoSignalType = in.Flag();
    if (sequence.videoSignalType) {
        sequence.videoFormat = in.Read(3);
        sequence.videoRange = in.Read(1);
        sequence.colourDescription = in.Flag();
        if (sequence.colourDescription) {
            sequence.colourPrimaries = in.Read(8);
            sequence.transferCharacteristics = in.Read(8);
            sequence.matrixCoefficients = in.Read(8);
        }
    }
    // The fields above end at any bit, and the user-data codes that the caller looks for next
    // stand on a byte boundary.
    NextStartCode(in);
    return kOk;
}

// From random_accessible_vol to the shape.
Result ReadLayerKind(BitReader& in, TMp4VObjectLayer& layer, Profiles profiles)
{
    in.Skip(1);
    layer.objectTypeIndication = in.Read(8);
    const bool identified = in.Flag();
    layer.verid = identified ? in.Read(4) : 1;
    layer.priority = identified ? in.Read(3) : 1;
    // Objections to the profile are collected instead of returned, because with Profiles::Any the
    // reading must go on to the picture size.
    bool simple = layer.verid == 1 || layer.verid == 2 || layer.verid == 4 || layer.verid == 5;

    layer.aspectRatioInfo = in.Read(4);
    // 15 announces 16 more bits with an explicit ratio, which are passed over. 1 to 5 have nothing
    // behind them; 0 and 6 to 14 are refused under either profile setting.
    if (layer.aspectRatioInfo == kExtendedAspectRatio)
        in.Skip(16);
    else if (layer.aspectRatioInfo == 0 || layer.aspectRatioInfo > kLastListedAspectRatio)
        return kFailed;

    if (in.Flag()) { // vol_control_parameters
        simple &= in.Read(2) == kChroma420;
        in.Skip(1); // low_delay
        if (in.Flag())
            in.Skip(kVbvParameterBits);
    }
    simple &= in.Read(2) == 0; // rectangular
    return simple || profiles == Profiles::Any ? kOk : kFailed;
}

// From the marker behind the shape to the height.
Result ReadLayerTimeAndSize(BitReader& in, TMp4VObjectLayer& layer, Profiles profiles)
{
    if (!in.Flag())
        return kErrMissingMarker;
    layer.timeResolution = in.Read(16);
    if (layer.timeResolution == 0)
        return kFailed;
    if (!in.Flag())
        return kErrMissingMarker;
    // Increments run from 0 to the resolution less one: at 30 the largest is 29, which takes 5
    // bits. A resolution of 0 has to be refused first, or the subtraction would wrap round and
    // give 32 bits.
    layer.timeIncrementBits = static_cast<uint32_t>(std::bit_width(layer.timeResolution - 1));
    layer.fixedVopRate = in.Flag();
    if (layer.fixedVopRate) {
        layer.fixedTimeIncrement = in.Read(CodedIncrementBits(layer));
        if (layer.fixedTimeIncrement == 0 && profiles == Profiles::SimpleOnly)
            return kFailed;
    }
    // Each dimension has a marker bit in front of it. The marker behind the height is left for
    // ReadLayer, as ReadLayerSize stops here.
    for (uint32_t* dimension : {&layer.width, &layer.height}) {
        if (!in.Flag())
            return kErrMissingMarker;
        *dimension = in.Read(13);
    }
    return layer.width == 0 || layer.height == 0 ? kErrEmptyPicture : kOk;
}

Result ReadLayerStart(BitReader& in, TMp4VObjectLayer& layer, Profiles profiles)
{
    const Result result = ReadLayerKind(in, layer, profiles);
    return Failed(result) ? result : ReadLayerTimeAndSize(in, layer, profiles);
}

// From interlaced to scalability. False for any tool outside the simple profile.
bool ReadLayerTools(BitReader& in, TMp4VObjectLayer& layer)
{
    const bool laterVersion = layer.verid != 1;
    const bool interlaced = in.Flag();
    const bool overlappedBlocks = !in.Flag();
    // The version decides the layout: version 1 codes this field in one bit, later ones in two.
    layer.spriteEnable = in.Read(laterVersion ? 2 : 1);
    const bool not8Bit = in.Flag();
    // The stream gives a precision of its own only when not8Bit is set, and such a layer is
    // refused just below.
    layer.quantPrecision = kQuantiserBits;
    layer.quantType = in.Read(1);
    // This return cannot wait until the end: some of these tools bring further fields that are not
    // parsed here, so the reads below would be out of step.
    if (interlaced || overlappedBlocks || layer.spriteEnable != 0 || not8Bit || layer.quantType != 0)
        return false;

    // The left operand decides whether the bit is consumed at all, since the field exists only in
    // later versions. Swapping the operands would shift every later field; the same holds for
    // reversibleVlc and the two bits behind it.
    layer.quarterSample = laterVersion && in.Flag();
    const bool complexityEstimation = !in.Flag();
    layer.resyncMarkers = !in.Flag();
    layer.dataPartitioned = in.Flag();
    layer.reversibleVlc = layer.dataPartitioned && in.Flag();
    const bool newpredOrReducedResolution = laterVersion && in.Read(2) != 0;
    const bool scalability = in.Flag();
    return !complexityEstimation && !newpredOrReducedResolution && !scalability;
}

} // namespace

void NextStartCode(BitReader& in)
{
    // Stuffing is a 0 bit followed by 1 bits up to the byte boundary; on a boundary it is a whole
    // byte, 0x7F. Accepting the 0 moves the reader off the boundary, so Align then drops that
    // byte. Without the test, a start code standing here already would lose its first byte.
    if (!AtPrefix(in))
        in.Accept(1, 0);
    in.Align();
}

bool ReadUserData(BitReader& in, TVideoDecUserData& userData)
{
    // Sections that follow one another are joined without a separator. A section ends only at the
    // next start-code prefix, so one that runs to the end of the data returns false, with its
    // bytes already appended.
    while (in.Accept(32, kUserDataStartCode)) {
        while (!AtPrefix(in)) {
            if (in.BitsLeft() < 8)
                return false;
            userData.Append(static_cast<uint8_t>(in.Read(8)));
        }
    }
    return true;
}

bool FindGroupOrPlane(BitReader& in)
{
    // Moves in whole bytes, so the reader must be aligned on entry. The code found is not
    // consumed, because ReadGroup expects to accept it itself.
    for (; in.Ok(); in.Skip(8)) {
        const uint32_t word = in.Window();
        if (word == kGroupStartCode || word == kPlaneStartCode)
            return true;
    }
    return false;
}

Result ReadSequence(BitReader& in, TMp4VObjectSequence& sequence, bool& present, TVideoDecUserData& sequenceData,
                    TVideoDecUserData& userData)
{
    present = false;
    for (; in.Window() != kSequenceStartCode && !IsVideoObjectStartCode(in.Window()); in.Skip(8)) {
        if (!in.Ok())
            return kFailed;
        // The picture start stays unread, so that ReadLayer meets it again and marks the layer as
        // a short header.
        if (AtH263PictureStart(in))
            return kOk;
    }
    // Consumes whichever code ended the search. If it was a video object's, the layer comes next
    // and there is no sequence to read.
    present = in.Read(32) == kSequenceStartCode;
    if (!present)
        return kOk;
    sequence.profileAndLevel = in.Read(8);
    // The short-circuit order is the stream's order: user data of the sequence, the visual object,
    // then that object's user data.
    if (!ReadUserData(in, sequenceData) || Failed(ReadVisualObject(in, sequence)) || !ReadUserData(in, userData))
        return kFailed;
    return in.Read(32) <= 0x11F ? kOk : kFailed; // the last video object start code
}

Result ReadLayerSize(BitReader& in, TMp4VObjectLayer& layer)
{
    return ReadLayerStart(in, layer, Profiles::Any);
}

Result ReadLayer(BitReader& in, TMp4VObjectLayer& layer, TVideoDecUserData& userData)
{
    if (AtH263PictureStart(in)) {
        layer.shortHeader = true;
        return kOk;
    }
    if (!IsLayerStartCode(in.Read(32)))
        return kFailed;
    layer.shortHeader = false;
    if (const Result result = ReadLayerStart(in, layer, Profiles::SimpleOnly); Failed(result))
        return result;
    if (!in.Flag())
        return kErrMissingMarker;
    if (!ReadLayerTools(in, layer))
        return kFailed;
    NextStartCode(in);
    ReadUserData(in, userData); // a configuration string may end in user data
    return kOk;
}

Result ReadGroup(BitReader& in, std::optional<uint32_t>& seconds, TVideoDecUserData& userData)
{
    seconds.reset();
    if (!in.Accept(32, kGroupStartCode))
        return kOk;
    const uint32_t hours = in.Read(5);
    const uint32_t minutes = in.Read(6);
    const bool marker = in.Flag();
    // 1 h 2 min 3 s gives (1 * 60 + 2) * 60 + 3 = 3723. The marker lies between minutes and
    // seconds, so it is judged only after both are read, and `seconds` is set even when it is
    // missing.
    seconds = (hours * 60 + minutes) * 60 + in.Read(6);
    if (!marker)
        return kErrMissingMarker;
    in.Skip(2); // closed_gov, broken_link
    NextStartCode(in);
    return ReadUserData(in, userData) ? kOk : kFailed;
}

uint32_t ReadElapsedSeconds(BitReader& in)
{
    uint32_t seconds = 0;
    // The count is unary: 1110 gives 3, and the closing 0 is consumed too.
    while (in.Flag())
        ++seconds;
    return seconds;
}

Result ReadShortHeader(BitReader& in, TH263PictureHeader& header, TVideoDecUserData& userData)
{
    in.Align();
    // The end marker of the picture before may stand first; the next picture then starts on the
    // following byte boundary.
    if (in.Accept(kH263StartCodeBits, kShortVideoEndMarker))
        in.Align();
    if (!in.Accept(kH263StartCodeBits, kH263PictureStartCode))
        return kFailed;
    return ReadH263StandardHeader(in, header, userData);
}

} // namespace korvane::mp4v
