#pragma once
// Which processes use a data folder. Every process that opens the folder holds a shared lock on
// one file in it for its whole life, and the system lets go of it however the process ends; so
// a start that can take the lock alone knows that no other live process uses the folder, and
// that whatever the folder's jobs left behind is a dead process's.

#include <filesystem>
#include <functional>

#include "platform/file.h"

namespace tarvolin {

class FolderLock {
 public:
  // Takes the lock of `folder`: alone when no other live process holds it, else shared with
  // the others. Never fails: a lock file that cannot be made or locked counts as shared, so
  // nothing is taken for left behind on a guess.
  static FolderLock take(const std::filesystem::path& folder);
  // Whether another live process uses `folder`, for a start that must not use it then. Makes
  // nothing; a lock file that cannot be opened counts as unused. Testing takes the lock alone
  // for a moment; a take() that runs meanwhile waits for that moment to pass and is not misled
  // by it. `while_testing`, for tests, runs while that lock is held.
  static bool in_use(const std::filesystem::path& folder,
                     const std::function<void()>& while_testing = {});
  FolderLock() = default;  // holds nothing
  FolderLock(FolderLock&&) noexcept = default;
  FolderLock& operator=(FolderLock&&) noexcept = default;

  // Whether this process holds the folder alone, until share().
  bool alone() const { return alone_; }
  // From now on other processes may use the folder too.
  void share();

 private:
  FolderLock(FileHandle file, bool alone) : file_(std::move(file)), alone_(alone) {}
  FileHandle file_;
  bool alone_ = false;
};

}  // namespace tarvolin
