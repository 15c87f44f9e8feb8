#pragma once
// What the file system holds at a path. The one place that asks it, so that naming, the runner's
// check and the folder and input checks all agree on what "there" means.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace tarvolin {

enum class EntryKind { None, File, Folder, Other };
enum class Links { Follow, DontFollow };

// The kind of entry at `path`. Following links, a dangling link reads as None; not following,
// any link reads as Other. A path holding a NUL byte names nothing (the system would cut it
// short and answer for another path).
EntryKind entry_kind(const std::filesystem::path& path, Links links);

// Whether anything at all is at `path`, a dangling link included: a name that cannot be
// created because something already holds it.
inline bool entry_exists(const std::filesystem::path& path) {
  return entry_kind(path, Links::DontFollow) != EntryKind::None;
}

// Which file or folder an entry is while it exists: its device and inode number. Two paths that
// lead to one folder, through a link or spelt otherwise, give the same id.
struct EntryId {
  uint64_t device = 0;
  uint64_t inode = 0;
  auto operator<=>(const EntryId&) const = default;
};

// The id of what `path` leads to, links followed; nothing when nothing is there.
std::optional<EntryId> entry_id(const std::filesystem::path& path);

}  // namespace tarvolin
