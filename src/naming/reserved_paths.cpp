#include "naming/reserved_paths.h"

#include <algorithm>

namespace tarvolin {

namespace fs = std::filesystem;

ReservedPaths::ReservedPaths() = default;
ReservedPaths::ReservedPaths(std::shared_ptr<HeldNames> held) : held_(std::move(held)) {}

ReservedPaths::~ReservedPaths() {
  if (!held_) return;
  for (const fs::path& path : holding_) held_->release(path);
  for (const PageImagePlan& plan : holding_images_) held_->release(plan);
}

bool ReservedPaths::contains(const fs::path& path) const { return chosen_.contains(path); }

bool ReservedPaths::take(const fs::path& path) {
  if (held_) {
    if (!held_->hold(path)) return false;
    holding_.push_back(path);
  }
  chosen_.insert(path);
  return true;
}

bool ReservedPaths::take(const PageImagePlan& plan) {
  if (held_) {
    if (!held_->hold(plan)) return false;
    holding_images_.push_back(plan);
  }
  return true;
}

std::shared_ptr<const NameHold> ReservedPaths::hand_over(
    const std::vector<fs::path>& paths, const std::optional<PageImagePlan>& images) {
  if (!held_) return nullptr;
  std::vector<fs::path> moved;
  for (const fs::path& path : paths) {
    auto it = std::find(holding_.begin(), holding_.end(), path);
    if (it == holding_.end()) continue;
    holding_.erase(it);
    moved.push_back(path);
  }
  std::optional<PageImagePlan> moved_images;
  if (images) {
    auto it = std::find(holding_images_.begin(), holding_images_.end(), *images);
    if (it != holding_images_.end()) {
      holding_images_.erase(it);
      moved_images = *images;
    }
  }
  return std::make_shared<const NameHold>(held_, std::move(moved), std::move(moved_images));
}

}  // namespace tarvolin
