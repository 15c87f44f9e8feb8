#pragma once
// Output files that nobody can redirect and nobody sees half written: each is created new, never
// through a link, under a hidden temporary name in the folder of its final name, and takes the
// final name only when complete, by a rename that never replaces anything.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "result.h"

namespace tarvolin {

// Which file an entry is, whatever name it has by now.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A file written under its temporary name. Dropping one that was not committed removes the
// temporary. Errors are errno values.
class StagedFile {
 public:
  // Creates "{prefix}{random}.{extension of final_path}" in the folder of `final_path`. The
  // prefix marks the name as ours; it must start with a dot so the file stays hidden.
  static Result<StagedFile, int> create(const std::filesystem::path& final_path,
                                        std::string_view prefix);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  ~StagedFile();

  // Where the content goes. A writer may move the file out and close it itself.
  OutputFile& file() { return file_; }
  // The open descriptor, for a child process that writes the content (-1 once moved out).
  int descriptor() const { return file_.descriptor(); }
  const std::filesystem::path& temporary_path() const { return temporary_; }
  const std::filesystem::path& final_path() const { return final_; }
  FileIdentity identity() const { return identity_; }

  // Closes the file when still open (a failure the system reports only at close fails the
  // commit), then gives it its final name. EEXIST when anything holds that name by now: the
  // temporary is removed and the entry there is left alone. Returns the file's size.
  Result<uint64_t, int> commit();

 private:
  StagedFile(FileHandle folder, OutputFile file, std::string temporary_name,
             std::filesystem::path temporary, std::filesystem::path final_path,
             FileIdentity identity);
  void discard();

  FileHandle folder_;  // the folder both names live in, opened once
  OutputFile file_;
  std::string temporary_name_;
  std::filesystem::path temporary_;
  std::filesystem::path final_;
  FileIdentity identity_;
  bool pending_ = true;  // the temporary is still ours to remove
};

// Removes `path` when it is still the file `identity` names (links are not followed): a file
// someone put there since is left alone.
void remove_if_same_file(const std::filesystem::path& path, const FileIdentity& identity);

// Removes every regular file in `folder` whose name starts with `prefix` (links and folders are
// left alone). Nothing happens when the folder cannot be read.
void remove_staged_files(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace tarvolin
