/*
 * Hands each page to one ordered worker. The worker places the page's characters, gives the raw
 * buffer back to the room and reads the page's lines. take_all then sleeps on each result in the
 * order the pages were given.
 */
#include "pdf/layout/layout_gathering.h"

#include <utility>

namespace tarvolin {

LineGatherer::LineGatherer(RawRoom& room)
    : workers_(1, [&room](Page& p) {
        p.page->chars = place_chars(p.raw, p.frame);
        room.give(std::move(p.raw));
        return read_page_lines(*p.page);
      }) {}

void LineGatherer::add(LayoutPage& page, std::vector<RawChar> raw, const Frame& frame) {
  workers_.give(Page{&page, std::move(raw), frame});
}

std::vector<PageLines> LineGatherer::take_all() {
  std::vector<PageLines> lines;
  lines.reserve(workers_.size());
  while (std::optional<PageLines> page = workers_.take(TakeWait::Sleep))
    lines.push_back(std::move(*page));
  return lines;
}

}  // namespace tarvolin
