// Takes a reply the way an editor does: parsed, shown at some size, and converted back for saving.
#pragma once

#include "control/windows/regions/region_pages.h"
#include "foundation/base/bytes.h"

#include <cstdlib>

namespace korvane::test {

inline int EditReply(RegionKind kind, ByteView reply)
{
    auto regions = ParseRegionReply(kind, AsText(reply));
    if (!regions)
        return 0;
    const auto size = static_cast<int>(reply.size());
    const RegionView view{{352, 288}, {size * 7 % 2000, size * 13 % 1500}, RoundingMode{size % 3}, size % 2 == 0, true};
    for (auto& region : regions->slots) {
        if (!region)
            continue;
        if (region->name.size() > kMaxRegionNameBytes || region->name.find_first_of("\r\n") != std::string::npos)
            std::abort();
        region->rect = DisplayToReference(ReferenceToDisplay(LimitedTo(region->rect, view.reference), view), view);
    }
    RegionParameters(kind, *regions);
    return 0;
}

} // namespace korvane::test
