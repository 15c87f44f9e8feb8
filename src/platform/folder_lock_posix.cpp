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
  // Another process uses the folder. One that is still starting holds the lock alone for a
  // moment; the shared lock waits for it.
  (void)lock(file.get(), LOCK_SH);
  return FolderLock(std::move(file), false);
}

bool FolderLock::in_use(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kLockName;
  if (path.native().find('\0') != std::string::npos) return false;
  FileHandle file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return false;
  // Closing the handle lets go of a lock taken here.
  return lock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

void FolderLock::share() {
  if (!alone_) return;
  alone_ = false;
  (void)lock(file_.get(), LOCK_SH);
}

}  // namespace tarvolin
