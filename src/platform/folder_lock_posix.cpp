#include "platform/folder_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>

namespace tarvolin {

namespace {

// The lock file's name in the data folder; its content is never used.
constexpr const char* kLockName = "tarvolin.lock";

int lock(int fd, int operation) {
  int rc;
  do rc = ::flock(fd, operation);
  while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

FolderLock FolderLock::take(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kLockName;
  if (path.native().find('\0') != std::string::npos) return FolderLock(FileHandle(), false);
  FileHandle file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return FolderLock(FileHandle(), false);
  if (lock(file.get(), LOCK_EX | LOCK_NB) == 0) return FolderLock(std::move(file), true);
  // Something holds the lock: a process that uses the folder, or one that holds it alone for
  // a moment, a start still setting up or a test by in_use(). The shared lock waits for such a
  // moment to pass; then one more try alone tells whether any other process still holds it.
  (void)lock(file.get(), LOCK_SH);
  if (lock(file.get(), LOCK_EX | LOCK_NB) == 0) return FolderLock(std::move(file), true);
  // A change of an flock that fails has let go of the lock already held (Linux removes it
  // before it tries the new one), so the shared lock is taken again.
  (void)lock(file.get(), LOCK_SH);
  return FolderLock(std::move(file), false);
}

bool FolderLock::in_use(const std::filesystem::path& folder,
                        const std::function<void()>& while_testing) {
  const std::filesystem::path path = folder / kLockName;
  if (path.native().find('\0') != std::string::npos) return false;
  // Open for writing: over NFS an exclusive lock needs it, and a handle that may only read
  // would be refused the lock whoever holds it. A lock file this user may not write is still
  // tested through a handle that reads, which answers truly where the lock is kept locally.
  constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC;
  FileHandle file(::open(path.c_str(), O_RDWR | kFlags));
  if (file.get() < 0 && (errno == EACCES || errno == EROFS)) {
    file = FileHandle(::open(path.c_str(), O_RDONLY | kFlags));
  }
  if (file.get() < 0) return false;
  // Closing the handle lets go of a lock taken here.
  if (lock(file.get(), LOCK_EX | LOCK_NB) == 0) {
    if (while_testing) while_testing();
    return false;
  }
  return errno == EWOULDBLOCK;
}

void FolderLock::share() {
  if (!alone_) return;
  alone_ = false;
  (void)lock(file_.get(), LOCK_SH);
}

}  // namespace tarvolin
