/*
 * Wraps POSIX descriptors: open_path opens with close-on-exec, FileHandle closes once, and reads,
 * writes and truncation loop until done, retrying EINTR. pread and pwrite leave the file position
 * alone, so they mix with read_some and write_all.
 */
#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace tarvolin {
namespace {

Result<FileHandle, int> open_path(const std::filesystem::path& path, int flags) {
  // A NUL byte would cut the name short and name another file.
  if (path.native().find('\0') != std::string::npos) return Err{ENOENT};
  // The mode 0666 only matters when the flags hold O_CREAT, and the process umask narrows it.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return Err{errno};
  return FileHandle(fd);
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Moving a handle onto itself must keep it open rather than close the descriptor it still owns.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Result<InputFile, int> InputFile::open(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a named pipe waits for a writer that may never come. Regular
  // files ignore the flag; a pipe without a writer then reads as empty.
  auto handle = open_path(path, O_RDONLY | O_NONBLOCK);
  if (!handle) return Err{handle.error()};
  const int fd = handle->get();
  // Owned by the InputFile from here, the descriptor is closed if the folder check below returns
  // an error.
  InputFile file(std::move(*handle));
  if (int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // A folder opens for reading here but holds no bytes to read.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return Err{EISDIR};
  return file;
}

uint64_t InputFile::length() const {
  // Seeking to the end moves the shared position, so it is put back at the start for read_some.
  off_t end = ::lseek(fd_.get(), 0, SEEK_END);
  if (end < 0) return 0;
  ::lseek(fd_.get(), 0, SEEK_SET);
  return static_cast<uint64_t>(end);
}

bool InputFile::read_at(uint64_t offset, void* buffer, size_t size) const {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t n = ::pread(fd_.get(), out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A zero count means the file ended before `size` bytes were read.
    if (n <= 0) return false;
    out += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

Result<size_t, int> InputFile::read_some(void* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_.get(), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Err{errno};
  }
}

Status<int> OutputFile::write_all(const void* data, size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_.get(), in, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{errno};
    // A write that reports no bytes for a nonempty block would loop forever, so it ends as EIO.
    if (n == 0) return Err{EIO};
    in += n;
    size -= static_cast<size_t>(n);
  }
  return ok_unit;
}

Status<int> OutputFile::write_at(uint64_t offset, const void* data, size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // The offset advances by hand because pwrite leaves the descriptor's own position where
    // write_all left it.
    ssize_t n = ::pwrite(fd_.get(), in, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{errno};
    if (n == 0) return Err{EIO};
    in += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return ok_unit;
}

Status<int> OutputFile::truncate(uint64_t length) {
  while (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0)
    if (errno != EINTR) return Err{errno};
  return ok_unit;
}

Status<int> OutputFile::close() {
  // Released first, so the handle's destructor never closes the descriptor again and a repeated
  // close() returns success.
  int fd = fd_.release();
  if (fd >= 0 && ::close(fd) != 0) return Err{errno};
  return ok_unit;
}

}  // namespace tarvolin
