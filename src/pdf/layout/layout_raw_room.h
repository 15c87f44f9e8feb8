#pragma once
// Room for the engine's answers, handed on from page to page: a page's worth is large enough
// that fresh memory for every page costs more than the reading. A page's room comes back once
// its characters are placed, on whichever thread placed them.

#include <mutex>
#include <utility>
#include <vector>

#include "pdf/layout/layout_frame.h"

namespace tarvolin {

class RawRoom {
 public:
  std::vector<RawChar> take() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    std::vector<RawChar> raw = std::move(spare_.back());
    spare_.pop_back();
    return raw;
  }
  void give(std::vector<RawChar> raw) {
    raw.clear();
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(raw));
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<RawChar>> spare_;
};

}  // namespace tarvolin
