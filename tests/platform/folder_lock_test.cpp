#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/test_support.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A start holds the folder alone only when it surely is alone: whatever stands in the way of
// its lock file counts as another process, so nothing is cleaned up on a guess.
TEST(FolderLock, AloneOnlyWhenItsLockFileIsLockedAlone) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& dir)> before;
    bool alone;
  } cases[] = {
      {"nothing there yet", [](const fs::path&) {}, true},
      {"a lock file left by a process that ended",
       [](const fs::path& dir) { (void)FolderLock::take(dir); }, true},
      {"the lock file's name held by a folder",
       [](const fs::path& dir) { fs::create_directory(dir / "tarvolin.lock"); }, false},
      {"the lock file's name held by a link",
       [](const fs::path& dir) { fs::create_symlink(dir / "elsewhere", dir / "tarvolin.lock"); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.before(dir.path());
    EXPECT_EQ(FolderLock::take(dir.path()).alone(), c.alone);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  }
}

TEST(FolderLock, ASecondProcessSharesTheFolder) {
  TempDir dir;
  FolderLock first = FolderLock::take(dir.path());
  ASSERT_TRUE(first.alone());
  // Taken alone, the lock makes a second start wait until the first shares it.
  first.share();
  EXPECT_FALSE(first.alone());
  FolderLock second = FolderLock::take(dir.path());
  EXPECT_FALSE(second.alone());
}

// A start that finds the folder used gives way; one that only finds what others left, or
// cannot tell, goes on, and asking leaves no lock file behind.
TEST(FolderLock, InUseOnlyWhileALiveHolderKeepsItsLock) {
  struct Case {
    const char* what;
    std::function<FolderLock(const fs::path& dir)> before;
    bool in_use;
  } cases[] = {
      {"nothing there yet", [](const fs::path&) { return FolderLock(); }, false},
      {"a lock file left by a process that ended",
       [](const fs::path& dir) {
         (void)FolderLock::take(dir);
         return FolderLock();
       },
       false},
      {"a holder still starting", [](const fs::path& dir) { return FolderLock::take(dir); }, true},
      {"a holder that shares the folder",
       [](const fs::path& dir) {
         FolderLock held = FolderLock::take(dir);
         held.share();
         return held;
       },
       true},
      {"the lock file's name held by a link",
       [](const fs::path& dir) {
         fs::create_symlink(dir / "elsewhere", dir / "tarvolin.lock");
         return FolderLock();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const FolderLock held = c.before(dir.path());
    auto lock_file_there = [&] { return fs::exists(fs::symlink_status(dir / "tarvolin.lock")); };
    const bool had_lock_file = lock_file_there();
    EXPECT_EQ(FolderLock::in_use(dir.path()), c.in_use);
    EXPECT_EQ(lock_file_there(), had_lock_file);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  }
  // Asking lets go of the lock it took to find out: the next start holds the folder alone.
  TempDir dir;
  (void)FolderLock::take(dir.path());
  ASSERT_FALSE(FolderLock::in_use(dir.path()));
  EXPECT_TRUE(FolderLock::take(dir.path()).alone());
}

}  // namespace
}  // namespace tarvolin
