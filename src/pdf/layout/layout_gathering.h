#pragma once
// Each page's characters placed and its lines gathered on a helper thread, page after page,
// while the engine reads on.

#include <vector>

#include "pdf/layout/layout_blocks.h"
#include "pdf/layout/layout_frame.h"
#include "pdf/layout/layout_raw_room.h"
#include "pdf/layout/layout_types.h"
#include "runtime/ordered_workers.h"

namespace tarvolin {

// On the caller's thread when no thread can be had. Every page given is done before the
// gatherer goes, so the pages and the room must outlive it.
class LineGatherer {
 public:
  explicit LineGatherer(RawRoom& room);
  LineGatherer(const LineGatherer&) = delete;
  LineGatherer& operator=(const LineGatherer&) = delete;
  ~LineGatherer() { workers_.finish(); }

  // Places the page's characters in `frame` into `page`, gives `raw` back to the room and
  // gathers the page's lines. `page` stays in place until its lines are taken.
  void add(LayoutPage& page, std::vector<RawChar> raw, const Frame& frame);
  // The lines of every page given, in the order given.
  std::vector<PageLines> take_all();

 private:
  struct Page {
    LayoutPage* page = nullptr;
    std::vector<RawChar> raw;
    Frame frame;
  };
  OrderedWorkers<Page, PageLines> workers_;
};

}  // namespace tarvolin
