#include "platform/folder_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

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

// File permissions checked as another user's from here until the value goes away, so that a
// test run as root meets a file it may not write; the rest of the process is unchanged.
class FilesCheckedAsAnotherUser {
 public:
  FilesCheckedAsAnotherUser() {
    if (::geteuid() != 0) return;  // the test's own user already meets the permissions
    constexpr uid_t kNobody = 65534;
    (void)::setfsuid(kNobody);
    switched_ = true;
  }
  ~FilesCheckedAsAnotherUser() {
    if (switched_) (void)::setfsuid(0);
  }
  FilesCheckedAsAnotherUser(const FilesCheckedAsAnotherUser&) = delete;
  FilesCheckedAsAnotherUser& operator=(const FilesCheckedAsAnotherUser&) = delete;

 private:
  bool switched_ = false;
};

// A lock file that this user may read but not write, made so by hand or another user's, still
// tells whether a live process holds it.
TEST(FolderLock, InUseAlsoThroughALockFileItMayOnlyRead) {
  struct Case {
    const char* what;
    bool held;
  } cases[] = {
      {"held by a live process", true},
      {"left by a process that ended", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    FolderLock holder = FolderLock::take(dir.path());
    if (!c.held) holder = FolderLock();
    using fs::perms;
    fs::permissions(dir.path(), perms::owner_all | perms::group_read | perms::group_exec |
                                    perms::others_read | perms::others_exec);
    const fs::path lock_file = dir / "tarvolin.lock";
    fs::permissions(lock_file, perms::owner_read | perms::group_read | perms::others_read);
    FilesCheckedAsAnotherUser asker;
    const int writable = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
    const int open_error = errno;
    if (writable >= 0) ::close(writable);
    ASSERT_LT(writable, 0)
        << "the lock file could be opened for writing, so this case shows nothing";
    ASSERT_EQ(open_error, EACCES);
    EXPECT_EQ(FolderLock::in_use(dir.path()), c.held);
  }
}

// Whether a lock request of this process waits in the kernel: /proc/locks lists a waiter as
// "N: -> FLOCK ADVISORY READ PID ...", its pid as this process sees it.
bool a_lock_request_of_ours_waits() {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream in(line);
    std::vector<std::string> field;
    for (std::string word; in >> word;) field.push_back(word);
    if (field.size() > 5 && field[1] == "->" && field[2] == "FLOCK" &&
        field[5] == std::to_string(::getpid())) {
      return true;
    }
  }
  return false;
}

// Runs take() on its own thread and returns once it waits for the lock, which shows that it
// has tried for the lock alone and found it held.
class WaitingTake {
 public:
  explicit WaitingTake(fs::path dir) : thread_([this, dir] { taken_ = FolderLock::take(dir); }) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!a_lock_request_of_ours_waits()) {
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "take() was never seen waiting in /proc/locks";
        return;
      }
      std::this_thread::yield();
    }
  }
  FolderLock result() {
    thread_.join();
    return std::move(taken_);
  }

 private:
  FolderLock taken_;
  std::thread thread_;
};

// Whatever holds the lock alone as a start takes it, the start waits for it; it then holds the
// folder alone exactly when nothing else is left holding it, and keeps its lock either way.
TEST(FolderLock, TakeWaitsForAnExclusiveHolderAndIsAloneOnlyWhenNothingElseHoldsIt) {
  struct Case {
    const char* what;
    // Takes the lock alone, runs `take_waits` and lets go as the case says; returns what it
    // keeps until the start has taken its lock.
    std::function<FolderLock(const fs::path& dir, const std::function<void()>& take_waits)> hold;
    bool alone;
  } cases[] = {
      {"another start testing whether the folder is used",
       [](const fs::path& dir, const std::function<void()>& take_waits) {
         bool may_write = false;
         EXPECT_FALSE(FolderLock::in_use(dir, [&] {
           // Over NFS an exclusive lock needs a handle that may write.
           const fs::path lock_file = fs::canonical(dir / "tarvolin.lock");
           for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
             std::error_code ec;
             if (fs::read_symlink(fd.path(), ec) != lock_file) continue;
             const int flags = ::fcntl(std::stoi(fd.path().filename()), F_GETFL);
             may_write = may_write || (flags >= 0 && (flags & O_ACCMODE) == O_RDWR);
           }
           take_waits();
         }));
         EXPECT_TRUE(may_write) << "the test's handle of the lock file was not open for writing";
         return FolderLock();
       },
       true},
      {"a start that shares the folder once it is set up",
       [](const fs::path& dir, const std::function<void()>& take_waits) {
         FolderLock first = FolderLock::take(dir);
         EXPECT_TRUE(first.alone());
         take_waits();
         first.share();
         return first;
       },
       false},
      {"a start that ends before it shares the folder",
       [](const fs::path& dir, const std::function<void()>& take_waits) {
         {
           FolderLock first = FolderLock::take(dir);
           EXPECT_TRUE(first.alone());
           take_waits();
         }
         return FolderLock();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    (void)FolderLock::take(dir.path());  // the lock file, as any earlier start leaves it
    std::optional<WaitingTake> start;
    FolderLock other = c.hold(dir.path(), [&] { start.emplace(dir.path()); });
    ASSERT_TRUE(start);
    FolderLock taken = start->result();
    EXPECT_EQ(taken.alone(), c.alone);
    // Still held once everything else has let go: a later start finds the folder in use.
    other = FolderLock();
    EXPECT_TRUE(FolderLock::in_use(dir.path()));
  }
}

}  // namespace
}  // namespace tarvolin
