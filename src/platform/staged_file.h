#pragma once
// Output files that nobody can redirect and nobody sees half written: each is created new, never
// through a link, under a hidden temporary name in the folder of its final name, and takes the
// final name only when complete, by a rename that never replaces anything (short of one gap on
// file systems that can neither rename without replacing nor link: see NamingWay).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "result.h"

namespace tarvolin {

// A file time in whole seconds and nanoseconds.
struct FileTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};

// Which file an entry is, whatever name it has by now. The device and inode number alone name
// a file only while somebody holds it open: once it is deleted, a new file may get the same
// number. So a record of a file we no longer hold also keeps its birth time, where the file
// system tells one, and its change time and size: a later file that reuses the number differs
// in those, and a file of ours that somebody changed since is no longer taken for ours either.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  std::optional<FileTime> birth;
  FileTime change;
  uint64_t size = 0;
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
  const std::filesystem::path& final_path() const { return final_; }

  // Closes the file when still open (a failure the system reports only at close fails the
  // commit), then gives it its final name. EEXIST when anything holds that name by now: the
  // temporary is removed and the entry there is left alone. Returns the named file as it is
  // then, for a later remove_if_same_file.
  Result<FileIdentity, int> commit();

 private:
  StagedFile(FileHandle folder, OutputFile file, FileHandle held, std::string prefix,
             std::string temporary_name, std::filesystem::path final_path);
  bool temporary_is_ours() const;
  void discard();

  FileHandle folder_;  // the folder both names live in, opened once
  OutputFile file_;
  // The file itself, held from creation to the end: while it is held, no other file can get its
  // inode number, so the device and inode tell whether a name still leads to it.
  FileHandle held_;
  std::string prefix_;
  std::string temporary_name_;
  std::filesystem::path final_;
  bool pending_ = true;  // the temporary is still ours to remove
};

// The ways a file takes its final name, in the order they are tried: the rename that refuses a
// taken name; where the file system lacks it, a hard link, which refuses too; where it has no
// links either (FUSE file systems such as exFAT, some network mounts), a placeholder that
// reserves the name by creating it new, and the rename of the file over that placeholder.
// The first two are atomic. The placeholder way is not: the rename over the placeholder comes
// after the check that the name still leads to it, and a file that somebody renames over the
// placeholder in between is replaced by ours and lost. On file systems that have only that
// way, a name is safe from everything but such a replacement in that moment.
enum class NamingWay { Rename, Link, Placeholder };

// Renames `from` to `to` in `folder` by the ways from `first` on, never replacing an entry
// that is not ours, short of the placeholder way's gap above: EEXIST when the name is taken,
// another errno value on failure, 0 when done. `prefix` is the one the file's temporary name
// starts with, so the start-up cleanup finds a placeholder that a crash left.
// StagedFile::commit takes this road.
int name_without_replacing(const std::filesystem::path& folder, const std::string& from,
                           const std::string& to, std::string_view prefix,
                           NamingWay first = NamingWay::Rename);

// The system calls behind the first two ways, each answering as the call does (0, or -1 with
// errno set), both within one open folder. They sit in a table so that a test can play a file
// system that lacks one; a test that replaces an entry puts it back before anything else names
// a file.
struct NamingCalls {
  int (*rename_without_replacing)(int folder, const char* from, const char* to);
  int (*link)(int folder, const char* from, const char* to);
};
NamingCalls& naming_calls();

// For tests only, empty in the program: on the placeholder way, called once the placeholder
// holds the final name and the claim records it, just before the check that the name still
// leads to it, with the open folder and the final name. A test puts somebody's file under the
// name there, or ends the process as a crash would at that moment.
std::function<void(int folder, const char* name)>& placeholder_made_hook();

// Removes `path` when it is still the file `identity` recorded (links are not followed): a file
// someone put there since, or changed since, is left alone.
void remove_if_same_file(const std::filesystem::path& path, const FileIdentity& identity);

// Removes every regular file in `folder` whose name starts with `prefix` (links and folders are
// left alone), and the final names such files had reserved without being renamed over them
// yet. Nothing happens when the folder cannot be read.
void remove_staged_files(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace tarvolin
