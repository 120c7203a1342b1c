#include "streaming/family456k/loss_window.h"

#include "foundation/base/wrap.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace korvane {
namespace {

constexpr int kWidth = 32;
constexpr uint64_t kWhole = 256;
// The servers are used to this figure from a client that has had no video.
constexpr uint8_t kFractionWithoutPackets = 8;

} // namespace

void LossWindow::Restart()
{
    const Lock lock{lock_};
    base_.reset();
    arrived_ = 0;
    expected_ = lost_ = 0;
}

void LossWindow::Count(uint16_t sequence)
{
    const Lock lock{lock_};
    const uint16_t base = base_.value_or(sequence);
    const int ahead = Distance16(sequence, base);
    if (ahead < 0)
        return;

    // The window moves just far enough to hold the packet; after a long gap it begins anew there.
    const int step = ahead >= 2 * kWidth ? ahead : std::max(ahead - kWidth + 1, 0);
    const uint32_t staying = step < kWidth ? arrived_ >> step : 0;
    lost_ += static_cast<uint64_t>(step - (std::popcount(arrived_) - std::popcount(staying)));
    expected_ += static_cast<uint64_t>(step);
    base_ = static_cast<uint16_t>(base + step);
    arrived_ = staying | 1u << (ahead - step);
}

uint8_t LossWindow::TakeLostFraction()
{
    const Lock lock{lock_};
    const uint64_t expected = std::exchange(expected_, 0);
    const uint64_t lost = std::exchange(lost_, 0);
    if (expected == 0)
        return kFractionWithoutPackets;
    return static_cast<uint8_t>(std::min((lost * kWhole + expected / 2) / expected, kWhole - 1));
}

} // namespace korvane
