#include "naming/held_names.h"

#include <algorithm>

namespace tarvolin {

namespace fs = std::filesystem;

namespace {

// One spelling per place, so that "out/./a.pdf" and "out/a.pdf", or a folder given with a
// trailing separator and without, hold the same name.
fs::path normal_path(const fs::path& path) { return path.lexically_normal(); }

PageImagePlan normal_plan(const PageImagePlan& plan) {
  PageImagePlan normal = plan;
  normal.folder = normal_path(plan.folder / "x").parent_path();
  return normal;
}

}  // namespace

bool HeldNames::path_taken(const fs::path& path) const {
  return paths_.contains(path) ||
         std::any_of(plans_.begin(), plans_.end(),
                     [&](const PageImagePlan& held) { return held.names(path); });
}

bool HeldNames::plan_taken(const PageImagePlan& plan) const {
  // Two renderings into one folder share a name exactly when base, format and padding agree:
  // both then have a page 1 of the same name.
  auto same_names = [&](const PageImagePlan& held) {
    return held.folder == plan.folder && held.base == plan.base && held.ext == plan.ext &&
           page_digits(held.count) == page_digits(plan.count);
  };
  return std::any_of(plans_.begin(), plans_.end(), same_names) ||
         std::any_of(paths_.begin(), paths_.end(),
                     [&](const fs::path& held) { return plan.names(held); });
}

bool HeldNames::hold(const fs::path& path) {
  const fs::path normal = normal_path(path);
  std::lock_guard lock(mutex_);
  if (path_taken(normal)) return false;
  paths_.insert(normal);
  return true;
}

bool HeldNames::hold(const PageImagePlan& plan) {
  if (plan.count == 0) return true;
  const PageImagePlan normal = normal_plan(plan);
  std::lock_guard lock(mutex_);
  if (plan_taken(normal)) return false;
  plans_.push_back(normal);
  return true;
}

void HeldNames::release(const fs::path& path) {
  std::lock_guard lock(mutex_);
  paths_.erase(normal_path(path));
}

void HeldNames::release(const PageImagePlan& plan) {
  const PageImagePlan normal = normal_plan(plan);
  std::lock_guard lock(mutex_);
  if (auto it = std::find(plans_.begin(), plans_.end(), normal); it != plans_.end())
    plans_.erase(it);
}

NameHold::NameHold(std::shared_ptr<HeldNames> held, std::vector<fs::path> paths,
                   std::optional<PageImagePlan> images)
    : held_(std::move(held)), paths_(std::move(paths)), images_(std::move(images)) {}

NameHold::~NameHold() {
  for (const fs::path& path : paths_) held_->release(path);
  if (images_) held_->release(*images_);
}

}  // namespace tarvolin
