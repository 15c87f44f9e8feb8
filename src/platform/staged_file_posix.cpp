#include "platform/staged_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/random.h"

namespace tarvolin {

namespace fs = std::filesystem;

namespace {

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

FileIdentity identity_of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

Result<FileHandle, int> open_folder(const fs::path& folder) {
  const std::string& text = folder.native();
  if (has_nul(text)) return Err{ENOENT};
  int fd = ::open(text.empty() ? "." : text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Err{errno};
  return FileHandle(fd);
}

// The final name without ever replacing an entry: the rename that refuses, or, on a file system
// without it, a hard link (which refuses too) followed by the removal of the temporary.
int rename_no_replace(int folder, const char* from, const char* to) {
  if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::linkat(folder, from, folder, to, 0) != 0) return errno;
  ::unlinkat(folder, from, 0);
  return 0;
}

}  // namespace

StagedFile::StagedFile(FileHandle folder, OutputFile file, std::string temporary_name,
                       fs::path temporary, fs::path final_path, FileIdentity identity)
    : folder_(std::move(folder)),
      file_(std::move(file)),
      temporary_name_(std::move(temporary_name)),
      temporary_(std::move(temporary)),
      final_(std::move(final_path)),
      identity_(identity) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      temporary_name_(std::move(other.temporary_name_)),
      temporary_(std::move(other.temporary_)),
      final_(std::move(other.final_)),
      identity_(other.identity_),
      pending_(std::exchange(other.pending_, false)) {}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  if (!pending_) return;
  pending_ = false;
  (void)file_.close();
  struct stat st;
  // Only the file we made: an entry someone put under the temporary name stays.
  if (::fstatat(folder_.get(), temporary_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      identity_of(st) == identity_)
    ::unlinkat(folder_.get(), temporary_name_.c_str(), 0);
}

Result<StagedFile, int> StagedFile::create(const fs::path& final_path, std::string_view prefix) {
  if (!final_path.has_filename() || has_nul(final_path.native())) return Err{EINVAL};
  fs::path folder_path = final_path.parent_path();
  auto folder = open_folder(folder_path);
  if (!folder) return Err{folder.error()};
  const std::string extension = final_path.extension().string();
  for (int attempt = 0;; ++attempt) {
    std::string name = std::string(prefix) + random_hex(8) + extension;
    // Exclusive and without following a link: whatever holds the name is never opened.
    int fd = ::openat(folder->get(), name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 16) continue;
      return Err{errno};
    }
    OutputFile file{FileHandle(fd)};
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int failure = errno;
      ::unlinkat(folder->get(), name.c_str(), 0);
      return Err{failure};
    }
    fs::path temporary = folder_path / name;
    return StagedFile(std::move(*folder), std::move(file), std::move(name), std::move(temporary),
                      final_path, identity_of(st));
  }
}

Result<uint64_t, int> StagedFile::commit() {
  if (!pending_) return Err{EINVAL};
  if (auto closed = file_.close(); !closed) {
    discard();
    return Err{closed.error()};
  }
  struct stat st;
  if (::fstatat(folder_.get(), temporary_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    const int failure = errno;
    pending_ = false;  // gone: nothing of ours is left to remove
    return Err{failure};
  }
  if (identity_of(st) != identity_) {
    pending_ = false;  // someone else's entry holds the temporary name now
    return Err{ENOENT};
  }
  const std::string final_name = final_.filename().string();
  if (int failure = rename_no_replace(folder_.get(), temporary_name_.c_str(), final_name.c_str())) {
    discard();
    return Err{failure};
  }
  pending_ = false;
  return static_cast<uint64_t>(st.st_size);
}

void remove_if_same_file(const fs::path& path, const FileIdentity& identity) {
  if (has_nul(path.native())) return;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && identity_of(st) == identity) ::unlink(path.c_str());
}

void remove_staged_files(const fs::path& folder, std::string_view prefix) {
  if (prefix.empty() || has_nul(folder.native())) return;
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    struct stat st;
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace tarvolin
