/*
 * Checks entry_kind and entry_exists against a file, a folder, links to each, a dangling link, a
 * missing name, a path below a file and a path with a NUL inside. Each case gives the kind seen
 * with links followed and not followed; entry_exists must be true exactly when the unfollowed kind
 * is not None.
 */
#include "platform/file_entry.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;

TEST(EntryKind, WhatIsThereWithAndWithoutFollowingLinks) {
  testing::TempDir dir;
  testing::write_file(dir / "file", "x");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "file", dir / "link to file");
  fs::create_symlink(dir / "folder", dir / "link to folder");
  // "nowhere" is never made, so this link reads None when followed but Other when not.
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  struct Case {
    fs::path path;
    EntryKind followed;
    EntryKind not_followed;
  } cases[] = {
      {dir / "file", EntryKind::File, EntryKind::File},
      {dir / "folder", EntryKind::Folder, EntryKind::Folder},
      {dir / "link to file", EntryKind::File, EntryKind::Other},
      {dir / "link to folder", EntryKind::Folder, EntryKind::Other},
      {dir / "dangling", EntryKind::None, EntryKind::Other},
      {dir / "missing", EntryKind::None, EntryKind::None},
      {dir / "file" / "below a file", EntryKind::None, EntryKind::None},
      // Cut at the NUL, this would name the folder itself.
      {dir.path().string() + std::string("\0/x", 3), EntryKind::None, EntryKind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(entry_kind(c.path, Links::Follow), c.followed);
    EXPECT_EQ(entry_kind(c.path, Links::DontFollow), c.not_followed);
    // A dangling link therefore counts as existing.
    EXPECT_EQ(entry_exists(c.path), c.not_followed != EntryKind::None);
  }
}

}  // namespace
}  // namespace tarvolin
