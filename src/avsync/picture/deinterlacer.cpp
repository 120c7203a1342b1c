/*
 * Rebuilds full frames from pairs of fields by weaving, blending, interpolating or adapting to
 * motion. The exported functions wrap a Deinterlacer behind an opaque handle: it is opened once,
 * given plane pointers through SetOption, then run once per picture. Run chooses which field to
 * keep and which to pair with it, builds the output line by line, and finally copies the input
 * fields as the next picture's predecessors. The motion-adaptive method also carries a map of
 * still pixels from one picture to the next, so pictures must come in order.
 */
#include "avsync/picture/deinterlacer.h"

#include "avsync/picture/mem_ops.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace korvane {
namespace {

// The top byte of the version is ignored: 0x00000002 matches 0x04000002.
constexpr uint32_t kVersionMask = 0xFFFFFF;
constexpr int kLargestSide = 16384;

// Sums of differences from the previous picture above which a pixel moves.
constexpr int kKeptFieldMotion = 60;
// The kept field is compared over six pixels and the other over three, so both limits amount to a
// mean difference of 10.
constexpr int kOtherFieldMotion = 30;

// Field 0 supplies the even lines of a frame, field 1 the odd ones.
using Fields = std::array<YuvPicture, 2>;

// The line of the field, or the nearest one that it has.
const uint8_t* NearestLine(const YuvPicture& field, int plane, int line)
{
    return field.Row(plane, std::clamp(line, 0, PlaneHeight(field.format, plane, field.height) - 1));
}

// Averages along the direction in which the lines agree best, without overshooting the vertical neighbours.
uint8_t InterpolateAlongEdge(const uint8_t* above, const uint8_t* below, int x)
{
    // Starts with the slant from above-left to below-right, then tries vertical and the opposite
    // one; a tie keeps the earlier choice. Reads x - 1 to x + 1, so the caller must leave out the
    // outer columns.
    int best = -1;
    for (const int slant : {0, 1}) {
        if (std::abs(above[x + slant] - below[x - slant]) < std::abs(above[x + best] - below[x - best]))
            best = slant;
    }
    const int low = std::min(above[x], below[x]);
    const int high = std::max(above[x], below[x]);
    // If the vertical neighbours are 100 and 120 and the chosen pair averages 180, the result is
    // 120.
    return static_cast<uint8_t>(std::clamp((above[x + best] + below[x - best]) >> 1, low, high));
}

int DifferenceAround(const uint8_t* now, const uint8_t* before, int x)
{
    return std::abs(now[x - 1] - before[x - 1]) + std::abs(now[x] - before[x]) + std::abs(now[x + 1] - before[x + 1]);
}

class Deinterlacer {
public:
    bool Open(const TDeinterlacerInitOptions& options);
    Result SetOption(const DeinterlacerOption& option);
    Result Run(DeinterlacerFrame& frame);

private:
    void BuildLine(DeinterlaceMethod method, int plane, int y, uint8_t* out);
    void AdaptLuma(int y, uint8_t* out);
    void AdaptChroma(int plane, int y, uint8_t* out) const;
    void RememberFields();

    // A line of the frame that the two paired fields weave to.
    const uint8_t* Woven(int plane, int y) const { return paired_[y % 2].Row(plane, y / 2); }
    int Lines(int plane) const { return PlaneHeight(options_.inputFormat, plane, options_.height); }

    TDeinterlacerInitOptions options_;
    MemBlock memory_;
    // Views, not pixels: current_ points into the caller's planes, previous_ into memory_, and
    // paired_ at whichever of these Run selects.
    Fields current_{}, previous_{}, paired_{};
    int kept_ = 0;             // the field that is copied when the other is interpolated
    uint8_t* still_ = nullptr; // for each missing luma pixel: it did not move in the last picture
    bool hasPrevious_ = false;
};

bool Deinterlacer::Open(const TDeinterlacerInitOptions& options)
{
    const auto known = [](PictureFormat format) {
        return format == PictureFormat::Yuv420 || format == PictureFormat::Yuv422;
    };
    const bool interleaved = options.layout == FieldLayout::Interleaved;
    if ((options.version & kVersionMask) != (kDeinterlacerVersion & kVersionMask) || !known(options.inputFormat) ||
        !known(options.outputFormat) || (!interleaved && options.layout != FieldLayout::Separate))
        return false;
    // Each field takes half the lines of every plane, so the chroma height must be even as well: a
    // 4:2:0 frame of 6 lines has 3 chroma lines and is refused. The width is bounded through the
    // input stride.
    if (options.width < 2 || options.width % 2 || options.height < 2 || options.height % 2 ||
        PlaneHeight(options.inputFormat, 1, options.height) % 2 || options.inputStride < options.width ||
        options.outputStride < options.width || options.inputStride > kLargestSide || options.height > kLargestSide)
        return false;

    options_ = options;
    PixelBuffer field = PixelBuffer::Packed(options.inputFormat, options.width, options.height / 2);
    // Two stored fields, followed by one byte per luma pixel of a field for the still map.
    if (!memory_.Reserve(2 * field.Bytes() + field.PlaneBytes(0)))
        return false;
    for (int i = 0; i < 2; ++i) {
        field.data = memory_.Data() + i * field.Bytes();
        previous_[i] = field.Planes();
        // In an interleaved picture a field's next line lies two strides on. The planes stay null
        // until SetOption supplies them, and Run fails until then.
        current_[i] = {field.format, field.width, field.height, options.inputStride * (interleaved ? 2 : 1)};
    }
    still_ = memory_.Data() + 2 * field.Bytes();
    return true;
}

Result Deinterlacer::SetOption(const DeinterlacerOption& option)
{
    const std::array<uint8_t*, 3>& planes = option.planes;
    switch (option.id) {
    case DeinterlacerOptionId::FirstField:
        // Checked here because the second field's addresses are derived from these; null planes in
        // the other options are caught by Run.
        if (std::ranges::count(planes, nullptr))
            return kFailed;
        current_[0].planes = planes;
        // The second field starts one line into the picture, by the plane's own stride.
        for (int plane = 0; plane < 3 && options_.layout == FieldLayout::Interleaved; ++plane)
            current_[1].planes[plane] = planes[plane] + PlaneWidth(options_.inputFormat, plane, options_.inputStride);
        return kOk;
    case DeinterlacerOptionId::SecondField: current_[1].planes = planes; return kOk;
    case DeinterlacerOptionId::Output: options_.output = planes; return kOk;
    case DeinterlacerOptionId::Pairing: {
        const FieldPairing pairing = option.pairing;
        if (pairing != FieldPairing::WithPrevious && pairing != FieldPairing::SamePicture)
            return kFailed;
        options_.pairing = pairing;
        return kOk;
    }
    case DeinterlacerOptionId::FieldOrder: options_.fieldOrder = option.fieldOrder; return kOk;
    }
    return kFailed;
}

Result Deinterlacer::Run(DeinterlacerFrame& frame)
{
    if (frame.method < DeinterlaceMethod::Weave || frame.method > DeinterlaceMethod::MotionAdaptive)
        return kFailed;
    for (const auto& planes : {current_[0].planes, current_[1].planes, options_.output}) {
        if (std::ranges::count(planes, nullptr))
            return kFailed;
    }
    // The first picture is compared and paired with itself, so it shows no motion.
    if (!hasPrevious_)
        RememberFields();

    // The newer of the two paired fields is the one to keep.
    const bool withPrevious = options_.pairing == FieldPairing::WithPrevious;
    // With a nonzero field order, field 0 is kept when pairing with the previous picture, whose
    // field 1 came just before it, and field 1 is kept within the same picture. A field order of 0
    // reverses both.
    kept_ = (options_.fieldOrder != 0) == withPrevious ? 0 : 1;
    paired_ = current_;
    if (withPrevious)
        paired_[1 - kept_] = previous_[1 - kept_];

    const YuvPicture output{options_.outputFormat, options_.width, options_.height, options_.outputStride,
                            options_.output};
    // Luma has to come first, because AdaptChroma reads the still map that AdaptLuma updates.
    for (int plane = 0; plane < 3; ++plane) {
        const int outputLines = PlaneHeight(output.format, plane, output.height);
        // Converts between chroma heights by repeating or skipping lines: 4 input lines for 8
        // output lines are read as 0, 0, 1, 1, 2, 2, 3, 3. Luma maps one to one, so its still
        // flags are updated once per picture.
        for (int y = 0; y < outputLines; ++y)
            BuildLine(frame.method, plane, y * Lines(plane) / outputLines, output.Row(plane, y));
    }

    // Must follow the loop, since paired_ and the motion test still read the previous fields.
    RememberFields();
    // Read before the flag is set, so that the first picture reports 0.
    frame.ready = hasPrevious_;
    hasPrevious_ = true;
    return kOk;
}

void Deinterlacer::BuildLine(DeinterlaceMethod method, int plane, int y, uint8_t* out)
{
    using enum DeinterlaceMethod;
    const int width = PlaneWidth(options_.inputFormat, plane, options_.width);
    const bool outermost = y == 0 || y == Lines(plane) - 1;
    // Blend needs a line on either side, so it copies the first and last. The other methods copy
    // the lines of the kept field and make up only the missing ones.
    if (method == Weave || (method == Blend ? outermost : y % 2 == kept_)) {
        std::memcpy(out, Woven(plane, y), width);
    } else if (method == Blend) {
        const uint8_t *above = Woven(plane, y - 1), *line = Woven(plane, y), *below = Woven(plane, y + 1);
        for (int x = 0; x < width; ++x)
            out[x] = static_cast<uint8_t>((above[x] + 2 * line[x] + below[x] + 2) >> 2);
    } else if (method == Interpolate) {
        const int lineAbove = (y - 1 - kept_) / 2;
        const uint8_t* taps[4];
        for (int tap = 0; tap < 4; ++tap)
            taps[tap] = NearestLine(paired_[kept_], plane, lineAbove - 1 + tap);
        for (int x = 0; x < width; ++x) {
            // The weights -1, 9, 9, -1 add up to 16, so a flat 100 stays 100. Taps of 0, 255, 255,
            // 0 give 287, hence the clamp.
            const int value = (9 * (taps[1][x] + taps[2][x]) - taps[0][x] - taps[3][x] + 8) >> 4;
            out[x] = static_cast<uint8_t>(std::clamp(value, 0, 255));
        }
    } else if (outermost) {
        std::memcpy(out, Woven(plane, y ^ 1), width);
    } else if (plane == 0) {
        AdaptLuma(y, out);
    } else {
        AdaptChroma(plane, y, out);
    }
}

// A pixel that has been still for two pictures is woven; any other is interpolated.
void Deinterlacer::AdaptLuma(int y, uint8_t* out)
{
    const int width = options_.width;
    const uint8_t *above = Woven(0, y - 1), *aboveBefore = previous_[kept_].Row(0, (y - 1) / 2);
    const uint8_t *below = Woven(0, y + 1), *belowBefore = previous_[kept_].Row(0, (y + 1) / 2);
    // Both come from the missing field, now and one picture ago. When pairing with the previous
    // picture, the woven line is the older of the two, so motion on either side of it counts.
    const uint8_t *other = current_[1 - kept_].Row(0, y / 2), *otherBefore = previous_[1 - kept_].Row(0, y / 2);
    const uint8_t* woven = Woven(0, y);
    uint8_t* still = still_ + y / 2 * width;
    // The comparisons reach one pixel to each side, so the outer columns are averaged separately
    // below.
    for (int x = 1; x < width - 1; ++x) {
        const bool moves =
            DifferenceAround(above, aboveBefore, x) + DifferenceAround(below, belowBefore, x) > kKeptFieldMotion ||
            DifferenceAround(other, otherBefore, x) > kOtherFieldMotion;
        // The flag is read before it is overwritten: it still tells of the last picture here, and
        // of this one afterwards.
        out[x] = !moves && still[x] ? woven[x] : InterpolateAlongEdge(above, below, x);
        still[x] = !moves;
    }
    for (const int x : {0, width - 1})
        out[x] = static_cast<uint8_t>((above[x] + below[x]) >> 1);
}

void Deinterlacer::AdaptChroma(int plane, int y, uint8_t* out) const
{
    const uint8_t *above = Woven(plane, y - 1), *woven = Woven(plane, y), *below = Woven(plane, y + 1);
    const int lumaLine = y / 2 * (Lines(0) / Lines(plane));
    const uint8_t* still = still_ + lumaLine * options_.width;
    for (int x = 0; x < options_.width / 2; ++x)
        out[x] = still[2 * x] ? woven[x] : static_cast<uint8_t>((above[x] + below[x]) >> 1);
}

void Deinterlacer::RememberFields()
{
    for (int field = 0; field < 2; ++field) {
        for (int plane = 0; plane < 3; ++plane) {
            const int width = PlaneWidth(options_.inputFormat, plane, options_.width);
            // Copied line by line, because the stored fields are packed while the input has its
            // own stride.
            for (int y = 0; y < Lines(plane) / 2; ++y)
                std::memcpy(previous_[field].Row(plane, y), current_[field].Row(plane, y), width);
        }
    }
}

} // namespace

Result DeInterlacer_Initial(HDeinterlacer* handle, const TDeinterlacerInitOptions* options)
{
    std::unique_ptr<Deinterlacer> deinterlacer{new (std::nothrow) Deinterlacer};
    // On failure the caller's handle is left as it was and the unique_ptr frees the object.
    if (!handle || !options || !deinterlacer || !deinterlacer->Open(*options))
        return kFailed;
    *handle = deinterlacer.release();
    return kOk;
}

Result DeInterlacer_Release(HDeinterlacer* handle)
{
    // Takes the handle's address in order to clear it, so a repeated release finds null and still
    // returns kOk.
    if (handle) {
        delete static_cast<Deinterlacer*>(*handle);
        *handle = nullptr;
    }
    return kOk;
}

Result DeInterlacer_SetOptions(HDeinterlacer handle, const DeinterlacerOption* option)
{
    return handle && option ? static_cast<Deinterlacer*>(handle)->SetOption(*option) : kFailed;
}

Result DeInterlacer_OneFrame(HDeinterlacer handle, DeinterlacerFrame* frame)
{
    return handle && frame ? static_cast<Deinterlacer*>(handle)->Run(*frame) : kFailed;
}

} // namespace korvane
