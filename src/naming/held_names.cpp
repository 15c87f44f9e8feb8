#include "naming/held_names.h"

#include <algorithm>

namespace tarvolin {

namespace fs = std::filesystem;

HeldFolder HeldFolder::of(const fs::path& folder) {
  const fs::path here = folder.empty() ? fs::path(".") : folder;
  std::error_code ec;
  fs::path spelling = fs::absolute(here, ec);
  if (ec) spelling = here;  // no working folder to read: the spelling as given
  // One spelling per place as written, so that "out/./x/.." and "out", or a folder given with a
  // trailing separator and without, agree.
  spelling = (spelling / "x").lexically_normal().parent_path();
  return HeldFolder{entry_id(here), std::move(spelling)};
}

bool HeldFolder::same_place(const HeldFolder& other) const {
  return (id && other.id && *id == *other.id) || spelling == other.spelling;
}

bool HeldNames::file_taken(const HeldFile& file) const {
  auto [first, last] = files_.equal_range(file.name);
  auto here = [&](const auto& held) { return held.second.same_place(file.folder); };
  if (std::any_of(first, last, here)) return true;
  return std::any_of(renderings_.begin(), renderings_.end(), [&](const HeldRendering& held) {
    return held.folder.same_place(file.folder) && held.plan.is_page_name(file.name);
  });
}

bool HeldNames::rendering_taken(const HeldRendering& rendering) const {
  // Two renderings into one folder share a name exactly when base, format and padding agree:
  // both then have a page 1 of the same name.
  const PageImagePlan& plan = rendering.plan;
  auto same_names = [&](const HeldRendering& held) {
    return held.folder.same_place(rendering.folder) && held.plan.base == plan.base &&
           held.plan.ext == plan.ext && page_digits(held.plan.count) == page_digits(plan.count);
  };
  return std::any_of(renderings_.begin(), renderings_.end(), same_names) ||
         std::any_of(files_.begin(), files_.end(), [&](const auto& held) {
           return held.second.same_place(rendering.folder) && plan.is_page_name(held.first);
         });
}

std::optional<HeldFile> HeldNames::hold(const fs::path& path) {
  HeldFile file{HeldFolder::of(path.parent_path()), path.filename()};
  std::lock_guard lock(mutex_);
  if (file_taken(file)) return std::nullopt;
  files_.emplace(file.name, file.folder);
  return file;
}

std::optional<HeldRendering> HeldNames::hold(const PageImagePlan& plan) {
  HeldRendering rendering{HeldFolder::of(plan.folder), plan};
  if (plan.count == 0) return rendering;  // makes no file: nothing to hold
  std::lock_guard lock(mutex_);
  if (rendering_taken(rendering)) return std::nullopt;
  renderings_.push_back(rendering);
  return rendering;
}

void HeldNames::release(const HeldFile& file) {
  std::lock_guard lock(mutex_);
  auto [first, last] = files_.equal_range(file.name);
  auto it = std::find_if(first, last, [&](const auto& held) { return held.second == file.folder; });
  if (it != last) files_.erase(it);
}

void HeldNames::release(const HeldRendering& rendering) {
  std::lock_guard lock(mutex_);
  if (auto it = std::find(renderings_.begin(), renderings_.end(), rendering);
      it != renderings_.end())
    renderings_.erase(it);
}

NameHold::NameHold(std::shared_ptr<HeldNames> held, std::vector<HeldFile> files,
                   std::optional<HeldRendering> images)
    : held_(std::move(held)), files_(std::move(files)), images_(std::move(images)) {}

NameHold::~NameHold() {
  for (const HeldFile& file : files_) held_->release(file);
  if (images_) held_->release(*images_);
}

}  // namespace tarvolin
