#pragma once
// The output names that this program's queued and running jobs will make. Names are chosen when
// a job starts but its files appear only when its turn comes, so a second job started meanwhile
// would choose the same names and fail on them; a held name counts as taken from the start
// command that chose it until its job ends.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "naming/output_names.h"
#include "platform/file_entry.h"

namespace tarvolin {

// An output folder as it was when a name in it was chosen: the folder itself (its id, while it
// exists) and its absolute, lexically normal spelling. Two are one place when either agrees: a
// link or another spelling leads to the same folder, and a job writes through the spelling it
// was given, whatever folder stands there by the time it runs.
struct HeldFolder {
  std::optional<EntryId> id;
  std::filesystem::path spelling;

  // An empty folder is the working folder, as in a relative output path.
  static HeldFolder of(const std::filesystem::path& folder);
  bool same_place(const HeldFolder& other) const;
  bool operator==(const HeldFolder&) const = default;
};

// One held output file: its folder and its name there.
struct HeldFile {
  HeldFolder folder;
  std::filesystem::path name;
  bool operator==(const HeldFile&) const = default;
};

// The page images of one held rendering, named by rule.
struct HeldRendering {
  HeldFolder folder;
  PageImagePlan plan;
  bool operator==(const HeldRendering&) const = default;
};

class HeldNames {
 public:
  // Holds `path` unless a held name or page image already has its place; what to let go of
  // later, or nothing when it was taken.
  std::optional<HeldFile> hold(const std::filesystem::path& path);
  // Holds every page image of `plan` unless one of them is held already. A rendering of no
  // pages makes no file: it is free and holds nothing.
  std::optional<HeldRendering> hold(const PageImagePlan& plan);
  void release(const HeldFile& file);
  void release(const HeldRendering& rendering);

 private:
  bool file_taken(const HeldFile& file) const;                 // under mutex_
  bool rendering_taken(const HeldRendering& rendering) const;  // under mutex_

  mutable std::mutex mutex_;
  // Keyed by file name: only names alike can clash, whatever their folders.
  std::multimap<std::filesystem::path, HeldFolder> files_;
  std::vector<HeldRendering> renderings_;
};

// What one job holds; everything goes back when the last copy of the hold is dropped.
class NameHold {
 public:
  NameHold(std::shared_ptr<HeldNames> held, std::vector<HeldFile> files,
           std::optional<HeldRendering> images);
  NameHold(const NameHold&) = delete;
  NameHold& operator=(const NameHold&) = delete;
  ~NameHold();

 private:
  std::shared_ptr<HeldNames> held_;
  std::vector<HeldFile> files_;
  std::optional<HeldRendering> images_;
};

}  // namespace tarvolin
