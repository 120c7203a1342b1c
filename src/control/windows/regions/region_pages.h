// What the server's privacy-mask and motion-window pages answer, and the queries that write them. Stateless.
#pragma once

#include "control/windows/regions/coord_map.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The numbers go out in the region windows' notifications.
enum class RegionKind { Motion = 0, Mask = 1 };

inline constexpr size_t kMotionSlots = 3;
inline constexpr size_t kMaskSlots = 5;
inline constexpr size_t kMaxRegionNameBytes = 14;
inline constexpr int kMaxPercent = 100;

struct Region {
    std::string name; // in the system's code page
    RegionRect rect;  // in reference units
    int percentage = 0;
    int sensitivity = 0;

    bool operator==(const Region&) const = default;
};

struct RegionSet {
    std::vector<std::optional<Region>> slots; // as many as the kind has
    std::optional<int> color;                 // of the masks

    bool operator==(const RegionSet&) const = default;
};

// Nothing when the reply is not that of the page. A record that makes no sense leaves its slot empty. Rectangles are
// not yet limited to the picture, whose size may still be unknown.
std::optional<RegionSet> ParseRegionReply(RegionKind kind, std::string_view reply);

// The page with its camera selector, which is all of a read request.
std::string RegionPageRequest(std::string_view url, int camera);
// The parameters that follow it in a write request, each with its '&'. The names must be URL-encoded already.
std::string RegionParameters(RegionKind kind, const RegionSet& regions);
bool ConfirmsSave(RegionKind kind, std::string_view reply);

// A mask that the grid leaves one unit too high counts as one cell.
int MaskHeight(int height);

} // namespace korvane
