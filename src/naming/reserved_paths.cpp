/*
 * Records the output paths one call has chosen and, when shared HeldNames are given, holds each
 * one there so other calls see it as taken. Holds move to a job through hand_over, and the
 * destructor releases any that were never handed over. Page-image plans are held but are not added
 * to the chosen set.
 */
#include "naming/reserved_paths.h"

#include <algorithm>

namespace tarvolin {

namespace fs = std::filesystem;

ReservedPaths::ReservedPaths() = default;
ReservedPaths::ReservedPaths(std::shared_ptr<HeldNames> held) : held_(std::move(held)) {}

ReservedPaths::~ReservedPaths() {
  if (!held_) return;
  // Only holds still owned here are released; the ones moved out by hand_over belong to the
  // returned NameHold.
  for (const auto& [path, file] : holding_) held_->release(file);
  for (const HeldRendering& rendering : holding_images_) held_->release(rendering);
}

bool ReservedPaths::contains(const fs::path& path) const { return chosen_.contains(path); }

bool ReservedPaths::take(const fs::path& path) {
  // The hold is tried first, so a refused path is neither held nor chosen.
  if (held_) {
    auto file = held_->hold(path);
    if (!file) return false;
    holding_.emplace_back(path, std::move(*file));
  }
  chosen_.insert(path);
  return true;
}

bool ReservedPaths::take(const PageImagePlan& plan) {
  if (held_) {
    auto rendering = held_->hold(plan);
    if (!rendering) return false;
    holding_images_.push_back(std::move(*rendering));
  }
  // Plans never enter chosen_, so contains and size only reflect single paths.
  return true;
}

std::shared_ptr<const NameHold> ReservedPaths::hand_over(
    const std::vector<fs::path>& paths, const std::optional<PageImagePlan>& images) {
  if (!held_) return nullptr;
  std::vector<HeldFile> moved;
  for (const fs::path& path : paths) {
    auto it = std::find_if(holding_.begin(), holding_.end(),
                           [&](const auto& held) { return held.first == path; });
    // Paths this call does not hold are skipped.
    if (it == holding_.end()) continue;
    moved.push_back(std::move(it->second));
    holding_.erase(it);
  }
  std::optional<HeldRendering> moved_images;
  if (images) {
    auto it = std::find_if(holding_images_.begin(), holding_images_.end(),
                           [&](const HeldRendering& held) { return held.plan == *images; });
    if (it != holding_images_.end()) {
      moved_images = std::move(*it);
      holding_images_.erase(it);
    }
  }
  return std::make_shared<const NameHold>(held_, std::move(moved), std::move(moved_images));
}

}  // namespace tarvolin
