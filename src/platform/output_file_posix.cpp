/*
 * Opens, writes and closes an OutputFile's descriptor with plain POSIX calls, retrying on EINTR;
 * -1 means no descriptor, and close reports the error the destructor would drop.
 */
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/output_file.h"

namespace tarvolin {

Result<OutputFile, int> OutputFile::open(const std::filesystem::path& path, Mode mode) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  // O_EXCL with O_CREAT makes creation atomic: anything already at the path, even a link, fails
  // the open.
  flags |= mode == Mode::kCreateNew ? O_EXCL : O_TRUNC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Err(errno);
  return OutputFile(fd);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status<int> OutputFile::write_all(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_unit;
}

Status<int> OutputFile::close() {
  int fd = fd_;
  // Cleared first, so a failed close is never retried by the destructor.
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) return Err(errno);
  return ok_unit;
}

}  // namespace tarvolin
