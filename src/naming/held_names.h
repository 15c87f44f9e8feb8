#pragma once
// The output names that this program's queued and running jobs will make. Names are chosen when
// a job starts but its files appear only when its turn comes, so a second job started meanwhile
// would choose the same names and fail on them; a held name counts as taken from the start
// command that chose it until its job ends.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "naming/output_names.h"

namespace tarvolin {

class HeldNames {
 public:
  // Holds `path` unless a held name or page image already has it; whether it was free.
  bool hold(const std::filesystem::path& path);
  // Holds every page image of `plan` unless one of them is held already; whether they were free.
  bool hold(const PageImagePlan& plan);
  void release(const std::filesystem::path& path);
  void release(const PageImagePlan& plan);

 private:
  bool path_taken(const std::filesystem::path& path) const;  // under mutex_
  bool plan_taken(const PageImagePlan& plan) const;          // under mutex_

  mutable std::mutex mutex_;
  std::set<std::filesystem::path> paths_;
  std::vector<PageImagePlan> plans_;
};

// What one job holds; everything goes back when the last copy of the hold is dropped.
class NameHold {
 public:
  NameHold(std::shared_ptr<HeldNames> held, std::vector<std::filesystem::path> paths,
           std::optional<PageImagePlan> images);
  NameHold(const NameHold&) = delete;
  NameHold& operator=(const NameHold&) = delete;
  ~NameHold();

 private:
  std::shared_ptr<HeldNames> held_;
  std::vector<std::filesystem::path> paths_;
  std::optional<PageImagePlan> images_;
};

}  // namespace tarvolin
