#pragma once
// The output paths one call of a start command has chosen, so that two outputs of one call never
// get the same name; given the program's held names, each choice is also held there until it is
// handed to the job it is for (or the call ends), so that no other start chooses it while the
// job waits for its turn.

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "naming/held_names.h"
#include "naming/output_names.h"

namespace tarvolin {

class ReservedPaths {
 public:
  ReservedPaths();
  explicit ReservedPaths(std::shared_ptr<HeldNames> held);
  ReservedPaths(const ReservedPaths&) = delete;
  ReservedPaths& operator=(const ReservedPaths&) = delete;
  // Lets go of the holds that no job took.
  ~ReservedPaths();

  // Whether this call chose `path` already.
  bool contains(const std::filesystem::path& path) const;
  std::size_t size() const { return chosen_.size(); }
  // Chooses `path`, or the page images of `plan`; false when a job of the program holds it.
  bool take(const std::filesystem::path& path);
  bool take(const PageImagePlan& plan);
  // The holds of one job's outputs, taken out of this call: they last as long as the result
  // (nothing without held names).
  std::shared_ptr<const NameHold> hand_over(const std::vector<std::filesystem::path>& paths,
                                            const std::optional<PageImagePlan>& images);

 private:
  std::shared_ptr<HeldNames> held_;
  std::set<std::filesystem::path> chosen_;
  // What this call holds, by the path or plan it was chosen as.
  std::vector<std::pair<std::filesystem::path, HeldFile>> holding_;
  std::vector<HeldRendering> holding_images_;
};

}  // namespace tarvolin
