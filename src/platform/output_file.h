#pragma once
// Output files of conversions: created by us, never silently replacing another file unless asked,
// written in full, closed by their owner.

#include <filesystem>
#include <string_view>

#include "result.h"

namespace tarvolin {

class OutputFile {
 public:
  enum class Mode {
    kCreateNew,          // fails with EEXIST when anything is at the path
    kCreateOrTruncate,   // created when missing, emptied when present
  };

  // Opens `path` for writing; the error is the errno of the failure.
  static Result<OutputFile, int> open(const std::filesystem::path& path, Mode mode);

  OutputFile(OutputFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes all of `data`, retrying short writes; the error is the errno.
  Status<int> write_all(std::string_view data);
  // Closes the file; the error is the errno of a failed close (data may not have reached disk).
  Status<int> close();

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tarvolin
