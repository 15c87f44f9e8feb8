/*
 * Moves each engine-added space to the middle of the gap between the nearest real characters on
 * either side of its run of added spaces. This happens only when both neighbours share its turn; a
 * run at either end of the list stays put.
 */
#include "pdf/layout/layout_added_spaces.h"

#include <algorithm>
#include <cmath>

namespace tarvolin {

void place_added_spaces(std::vector<LayoutChar>& chars, const std::vector<bool>& added) {
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!added[i]) continue;
    std::size_t before = i, after = i;
    while (before > 0 && added[before - 1]) --before;
    while (after + 1 < chars.size() && added[after + 1]) ++after;
    if (before == 0 || after + 1 >= chars.size()) continue;
    const LayoutChar& prev = chars[before - 1];
    const LayoutChar& next = chars[after + 1];
    if (prev.turn != chars[i].turn || next.turn != chars[i].turn) continue;
    // Compares doubled centres: prev 10..20 and next 30..40 give 30 ≤ 70, so prev is left and mid
    // is (20+30)/2 = 25.
    const bool prev_left = prev.x0 + prev.x1 <= next.x0 + next.x1;
    const LayoutChar& left = prev_left ? prev : next;
    const LayoutChar& right = prev_left ? next : prev;
    const float mid = (left.x1 + right.x0) / 2;
    // std::clamp needs low ≤ high; the negated test also skips a NaN edge.
    if (!(left.x0 <= right.x0) || std::isnan(mid)) continue;
    chars[i].x0 = chars[i].x1 = std::clamp(mid, left.x0, right.x0);
    chars[i].y = prev.y;
  }
}

}  // namespace tarvolin
