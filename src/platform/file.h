#pragma once
// Plain files read at an offset and written from the start, without the C++ stream machinery.
// Other processes may read, write and delete the files while they are open.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "result.h"

namespace tarvolin {

// The owner of one open file descriptor: moves hand it on, the last owner closes it.
class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// A file open for reading. Errors are errno values.
class InputFile {
 public:
  static Result<InputFile, int> open(const std::filesystem::path& path);

  // The length found by seeking to the end; 0 when that fails.
  uint64_t length() const;
  // Reads exactly `size` bytes at `offset`; false on any error or a short file.
  bool read_at(uint64_t offset, void* buffer, size_t size) const;
  // Reads up to `size` bytes from the current position: the count, 0 at the end.
  Result<size_t, int> read_some(void* buffer, size_t size);

 private:
  explicit InputFile(FileHandle fd) : fd_(std::move(fd)) {}
  FileHandle fd_;
};

// A file open for writing, made new by StagedFile (platform/staged_file.h), the only way the
// program creates an output. Errors are errno values.
class OutputFile {
 public:
  OutputFile(OutputFile&&) noexcept = default;
  OutputFile& operator=(OutputFile&&) noexcept = default;

  // The open descriptor; -1 once closed or moved from.
  int descriptor() const { return fd_.get(); }

  // Writes the whole block, continuing short writes.
  Status<int> write_all(const void* data, size_t size);
  // Writes the whole block at `offset` from the start, wherever earlier writes left off.
  Status<int> write_at(uint64_t offset, const void* data, size_t size);
  // Cuts the file to `length` bytes.
  Status<int> truncate(uint64_t length);
  // Closes the file and reports a failure the system only tells at close; nothing when closed.
  Status<int> close();

 private:
  friend class StagedFile;
  explicit OutputFile(FileHandle fd) : fd_(std::move(fd)) {}
  FileHandle fd_;
};

}  // namespace tarvolin
