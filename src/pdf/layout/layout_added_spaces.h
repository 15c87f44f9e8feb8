#pragma once
// The repair of the word spaces the engine adds to a turned page's text.

#include <vector>

#include "pdf/layout/layout_types.h"

namespace tarvolin {

// The engine places the spaces it adds between words as if text always ran upright: in a
// turned frame such a space, of no width, lands at a corner of the character before it, off the
// line or on the wrong side of that character. Each space marked in `added` goes into the gap
// between its neighbours in the engine's order instead (never past the left edge of either), on
// the line of the one before.
void place_added_spaces(std::vector<LayoutChar>& chars, const std::vector<bool>& added);

}  // namespace tarvolin
