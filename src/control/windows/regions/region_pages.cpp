/*
 * Turns a page's reply into region slots, and region slots into the query that stores them.
 * Reading checks the page's keyword and then goes through the text from front to back: the helpers
 * move one shared view past what they have used, so the order of their calls decides what is
 * found. Records are taken by position, checked, and put into the slot whose number they carry.
 */
#include "control/windows/regions/region_pages.h"

#include "foundation/base/text.h"

#include <algorithm>
#include <array>

namespace korvane {
namespace {

constexpr std::string_view kChannelKey = "Channel";
constexpr std::string_view kColorKey = "Color";

// Servers differ in their keys, so a record's values count by position.
enum Field { kSlot, kName, kX, kY, kWidth, kHeight, kPercentage, kSensitivity, kFieldCount };
using Record = std::array<std::string_view, kFieldCount>;

bool TakePrefix(std::string_view& text, std::string_view prefix)
{
    if (!text.starts_with(prefix))
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool TakeKeyword(std::string_view& reply, RegionKind kind)
{
    if (kind == RegionKind::Motion)
        return TakePrefix(reply, "MotionData");
    return TakePrefix(reply, "PrivacyMaskData") || TakePrefix(reply, "MaskData");
}

// Moves past the first line whose key holds the word, and returns what follows the word. Without one nothing moves.
std::optional<std::string_view> SkipPastKey(std::string_view& text, std::string_view word)
{
    for (std::string_view rest = text; !rest.empty();) {
        const std::string_view line = TakeLine(rest);
        if (const size_t at = line.substr(0, line.find('=')).find(word); at != line.npos) {
            text = rest;
            return line.substr(at + word.size());
        }
    }
    return std::nullopt;
}

std::optional<Record> TakeRecord(std::string_view& text, RegionKind kind)
{
    const size_t wanted = kind == RegionKind::Motion ? kFieldCount : kPercentage;
    Record record;
    // Masks have only the first six values. The zeros stand in for the last two and pass the
    // number check in StoreRecord.
    record.fill("0");
    for (size_t taken = 0; taken < wanted;) {
        // A record cut short is dropped, which also ends the loop in ParseRegionReply.
        if (text.empty())
            return std::nullopt;
        const std::string_view line = TakeLine(text);
        if (const size_t equals = line.find('='); equals != line.npos)
            record[taken++] = line.substr(equals + 1);
    }
    return record;
}

// Tells a real 0 from a value without a number: "-5" and "12px" pass, "" and "-" do not.
bool BeginsWithNumber(std::string_view value)
{
    value = Trim(value);
    if (!TakePrefix(value, "-"))
        TakePrefix(value, "+");
    return !value.empty() && IsDigit(value.front());
}

void StoreRecord(const Record& record, RegionSet& regions)
{
    std::array<int, kFieldCount> numbers{};
    for (size_t field = 0; field < record.size(); ++field) {
        if (field != kName && !BeginsWithNumber(record[field]))
            return;
        numbers[field] = LeadingNumber(record[field]);
    }
    // A negative number becomes a huge size_t, so the comparison with the slot count rejects it
    // too.
    const auto slot = static_cast<size_t>(numbers[kSlot]);
    if (slot >= regions.slots.size() || numbers[kWidth] <= 0 || numbers[kHeight] <= 0)
        return;
    std::string name{record[kName]};
    // Removed before the cut to 14 bytes, so that a carriage return takes no room from the name.
    std::erase(name, '\r');
    regions.slots[slot] = Region{.name = name.substr(0, kMaxRegionNameBytes),
                                 .rect = {numbers[kX], numbers[kY], numbers[kWidth], numbers[kHeight]},
                                 .percentage = std::clamp(numbers[kPercentage], 0, kMaxPercent),
                                 .sensitivity = std::clamp(numbers[kSensitivity], 0, kMaxPercent)};
}

} // namespace

std::optional<RegionSet> ParseRegionReply(RegionKind kind, std::string_view reply)
{
    reply = reply.substr(0, reply.find('\0'));
    if (!TakeKeyword(reply, kind))
        return std::nullopt;

    RegionSet regions;
    regions.slots.resize(kind == RegionKind::Motion ? kMotionSlots : kMaskSlots);
    // Skipping the whole channel line keeps a value on it from being taken for the first field of
    // a record. Once no such line is left, records are read straight after one another.
    bool channelsLeft = SkipPastKey(reply, kChannelKey).has_value();
    if (kind == RegionKind::Mask) {
        // What follows the word normally begins with '=', which substr(1) drops. On an empty view
        // that call would throw.
        if (const auto color = SkipPastKey(reply, kColorKey); color && !color->empty())
            regions.color = LeadingNumber(color->substr(1));
    }
    while (const auto record = TakeRecord(reply, kind)) {
        StoreRecord(*record, regions);
        channelsLeft = channelsLeft && SkipPastKey(reply, kChannelKey);
    }
    return regions;
}

std::string RegionPageRequest(std::string_view url, int camera)
{
    return std::string{url} + Format("%ccam=%d", url.find('?') == url.npos ? '?' : '&', camera);
}

// Writes every slot, an empty one as zeros. Parameter names count from 1 but slot values from 0:
// an empty second mask gives "&i2=1&n2=&x2=0&y2=0&w2=0&h2=0". If that is read back, StoreRecord
// leaves the slot empty because of the zero width.
std::string RegionParameters(RegionKind kind, const RegionSet& regions)
{
    const bool masks = kind == RegionKind::Mask;
    std::string query = masks ? Format("&color=%d", regions.color.value_or(0)) : "";
    int slot = 0;
    for (const std::optional<Region>& used : regions.slots) {
        const Region region = used.value_or(Region{});
        const RegionRect& rect = region.rect;
        const int n = slot + 1;
        query += Format("&i%d=%d&n%d=%s&x%d=%d&y%d=%d&w%d=%d&h%d=%d", n, slot, n, region.name.c_str(), n, rect.x, n,
                        rect.y, n, rect.width, n, masks ? MaskHeight(rect.height) : rect.height);
        if (!masks)
            query += Format("&p%d=%d&t%d=%d", n, region.percentage, n, region.sensitivity);
        ++slot;
    }
    return query;
}

bool ConfirmsSave(RegionKind kind, std::string_view reply)
{
    return reply.starts_with(kind == RegionKind::Mask ? "Set Mask OK" : "Set Motion OK");
}

// Changes only 9, to 8; heights such as 8 and 17 stay as they are.
int MaskHeight(int height)
{
    constexpr int kCell = 8;
    return height == kCell + 1 ? kCell : height;
}

} // namespace korvane
