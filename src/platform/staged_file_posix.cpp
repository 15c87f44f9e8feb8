#include "platform/staged_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>

#include "platform/random.h"

namespace tarvolin {

namespace fs = std::filesystem;

namespace {

// What follows the job's prefix in the name of a claim: the note that names a final name
// reserved by a placeholder (see rename_over_placeholder). Temporaries have hex there instead.
constexpr std::string_view kClaimMark = "name-";

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

struct Entry {
  FileIdentity identity;
  FileTime modified;
  mode_t mode = 0;
};

FileTime file_time(const struct statx_timestamp& t) {
  return {static_cast<int64_t>(t.tv_sec), t.tv_nsec};
}

// The entry `name` in `folder` (links not followed), or with an empty name the open file
// `folder` itself.
Result<Entry, int> look_up(int folder, const char* name) {
  struct statx st;
  const int flags = AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH);
  if (::statx(folder, name, flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return Err{errno};
  Entry entry;
  FileIdentity& id = entry.identity;
  id.device = makedev(st.stx_dev_major, st.stx_dev_minor);
  id.inode = st.stx_ino;
  if (st.stx_mask & STATX_BTIME) id.birth = file_time(st.stx_btime);
  id.change = file_time(st.stx_ctime);
  id.size = st.stx_size;
  entry.modified = file_time(st.stx_mtime);
  entry.mode = st.stx_mode;
  return entry;
}

bool same_inode(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// Whether `name` in `folder` leads to the file open as `held`.
bool name_leads_to(int folder, const char* name, int held) {
  auto at_name = look_up(folder, name);
  auto open = look_up(held, "");
  return at_name && open && same_inode(at_name->identity, open->identity);
}

Result<FileHandle, int> open_folder(const fs::path& folder) {
  const std::string& text = folder.native();
  if (has_nul(text)) return Err{ENOENT};
  int fd = ::open(text.empty() ? "." : text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Err{errno};
  return FileHandle(fd);
}

// Created new, never through a link: whatever holds the name already is never opened.
int create_new(int folder, const char* name, mode_t mode) {
  return ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool write_text(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The file system has no such operation (as opposed to refusing it for this name).
bool lacks_operation(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

// The last way to a final name, for file systems that neither rename without replacing nor
// link (FUSE file systems such as exFAT, some network mounts): the name is reserved by creating
// it new, and the temporary is renamed over that placeholder, which is ours. A claim beside the
// temporaries names the placeholder until then, so the start-up cleanup finds one that a crash
// left: "{final name}\n", then "{device} {inode}\n" once the placeholder exists.
int rename_over_placeholder(int folder, const std::string& prefix, const char* from,
                            const char* to) {
  const std::string claim = prefix + std::string(kClaimMark) + random_hex(8);
  FileHandle note(create_new(folder, claim.c_str(), 0600));
  if (note.get() < 0) return errno;
  int failure = 0;
  if (!write_text(note.get(), std::string(to) + "\n")) {
    failure = errno ? errno : EIO;
  } else if (FileHandle placeholder(create_new(folder, to, 0666)); placeholder.get() < 0) {
    failure = errno;
  } else {
    if (auto made = look_up(placeholder.get(), ""))
      (void)write_text(note.get(), std::to_string(made->identity.device) + " " +
                                       std::to_string(made->identity.inode) + "\n");
    if (const auto& hook = placeholder_made_hook()) hook(folder, to);
    // Somebody may have put their own file under the name meanwhile: that one is not ours to
    // replace. While the placeholder is held open, its inode number cannot pass to another.
    if (!name_leads_to(folder, to, placeholder.get())) {
      failure = EEXIST;
    } else if (::renameat(folder, from, folder, to) != 0) {
      failure = errno;
      if (name_leads_to(folder, to, placeholder.get())) ::unlinkat(folder, to, 0);
    }
  }
  ::unlinkat(folder, claim.c_str(), 0);
  return failure;
}

int system_rename_without_replacing(int folder, const char* from, const char* to) {
  return ::renameat2(folder, from, folder, to, RENAME_NOREPLACE);
}

int system_link(int folder, const char* from, const char* to) {
  return ::linkat(folder, from, folder, to, 0);
}

// From `first` on: the rename that refuses a taken name; where the file system lacks it, a hard
// link (which refuses too) and the removal of the temporary name; where it has no links either,
// the placeholder.
int name_without_replacing_at(int folder, const char* from, const char* to,
                              const std::string& prefix, NamingWay first) {
  const NamingCalls& calls = naming_calls();
  if (first == NamingWay::Rename) {
    if (calls.rename_without_replacing(folder, from, to) == 0) return 0;
    if (!lacks_operation(errno)) return errno;
  }
  if (first != NamingWay::Placeholder) {
    if (calls.link(folder, from, to) == 0) {
      ::unlinkat(folder, from, 0);
      return 0;
    }
    if (errno != EPERM && !lacks_operation(errno)) return errno;
  }
  return rename_over_placeholder(folder, prefix, from, to);
}

std::optional<uint64_t> parse_number(std::string_view text) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A claim left by a crash: its placeholder goes when it is still the empty file the claim
// names; one never recorded in the claim is recognised as empty and changed last after the
// claim was written (a tie keeps it: an empty file left over loses nobody anything).
void release_claim(int folder, const char* claim_name) {
  FileHandle note(::openat(folder, claim_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (note.get() < 0) return;
  auto claim = look_up(note.get(), "");
  char buffer[4096 + 64];
  ssize_t n = ::read(note.get(), buffer, sizeof buffer);
  if (!claim || n <= 0) return;
  std::string_view text(buffer, static_cast<size_t>(n));
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return;
  const std::string name(text.substr(0, end));
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      has_nul(name))
    return;
  auto placeholder = look_up(folder, name.c_str());
  if (!placeholder || !S_ISREG(placeholder->mode) || placeholder->identity.size != 0) return;
  std::string_view rest = text.substr(end + 1);
  if (const size_t space = rest.find(' '); space != std::string_view::npos && rest.ends_with('\n')) {
    auto device = parse_number(rest.substr(0, space));
    auto inode = parse_number(rest.substr(space + 1, rest.size() - space - 2));
    if (!device || !inode || *device != placeholder->identity.device ||
        *inode != placeholder->identity.inode)
      return;
  } else {
    const FileTime claimed = claim->modified;
    const FileTime made = placeholder->identity.change;
    if (made.seconds < claimed.seconds ||
        (made.seconds == claimed.seconds && made.nanoseconds <= claimed.nanoseconds))
      return;
  }
  ::unlinkat(folder, name.c_str(), 0);
}

}  // namespace

StagedFile::StagedFile(FileHandle folder, OutputFile file, FileHandle held, std::string prefix,
                       std::string temporary_name, fs::path final_path)
    : folder_(std::move(folder)),
      file_(std::move(file)),
      held_(std::move(held)),
      prefix_(std::move(prefix)),
      temporary_name_(std::move(temporary_name)),
      final_(std::move(final_path)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      held_(std::move(other.held_)),
      prefix_(std::move(other.prefix_)),
      temporary_name_(std::move(other.temporary_name_)),
      final_(std::move(other.final_)),
      pending_(std::exchange(other.pending_, false)) {}

StagedFile::~StagedFile() { discard(); }

bool StagedFile::temporary_is_ours() const {
  return name_leads_to(folder_.get(), temporary_name_.c_str(), held_.get());
}

void StagedFile::discard() {
  if (!pending_) return;
  pending_ = false;
  (void)file_.close();
  // Only the file we made: an entry someone put under the temporary name stays.
  if (temporary_is_ours()) ::unlinkat(folder_.get(), temporary_name_.c_str(), 0);
}

Result<StagedFile, int> StagedFile::create(const fs::path& final_path, std::string_view prefix) {
  if (!final_path.has_filename() || has_nul(final_path.native())) return Err{EINVAL};
  fs::path folder_path = final_path.parent_path();
  auto folder = open_folder(folder_path);
  if (!folder) return Err{folder.error()};
  const std::string extension = final_path.extension().string();
  for (int attempt = 0;; ++attempt) {
    std::string name = std::string(prefix) + random_hex(8) + extension;
    int fd = create_new(folder->get(), name.c_str(), 0666);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 16) continue;
      return Err{errno};
    }
    OutputFile file{FileHandle(fd)};
    FileHandle held(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (held.get() < 0) {
      const int failure = errno;
      ::unlinkat(folder->get(), name.c_str(), 0);
      return Err{failure};
    }
    return StagedFile(std::move(*folder), std::move(file), std::move(held), std::string(prefix),
                      std::move(name), final_path);
  }
}

Result<FileIdentity, int> StagedFile::commit() {
  if (!pending_) return Err{EINVAL};
  if (auto closed = file_.close(); !closed) {
    discard();
    return Err{closed.error()};
  }
  auto entry = look_up(folder_.get(), temporary_name_.c_str());
  auto held = look_up(held_.get(), "");
  if (!entry || !held) {
    pending_ = false;  // gone: nothing of ours is left to remove
    return Err{entry ? held.error() : entry.error()};
  }
  if (!same_inode(entry->identity, held->identity)) {
    pending_ = false;  // someone else's entry holds the temporary name now
    return Err{ENOENT};
  }
  const std::string final_name = final_.filename().string();
  if (int failure = name_without_replacing_at(folder_.get(), temporary_name_.c_str(),
                                              final_name.c_str(), prefix_, NamingWay::Rename)) {
    discard();
    return Err{failure};
  }
  pending_ = false;
  // As named: a rename may have changed the file's change time.
  auto named = look_up(held_.get(), "");
  if (!named) return Err{named.error()};
  return named->identity;
}

NamingCalls& naming_calls() {
  static NamingCalls calls{system_rename_without_replacing, system_link};
  return calls;
}

std::function<void(int folder, const char* name)>& placeholder_made_hook() {
  static std::function<void(int folder, const char* name)> hook;
  return hook;
}

int name_without_replacing(const fs::path& folder, const std::string& from,
                           const std::string& to, std::string_view prefix, NamingWay first) {
  auto opened = open_folder(folder);
  if (!opened) return opened.error();
  return name_without_replacing_at(opened->get(), from.c_str(), to.c_str(), std::string(prefix),
                                   first);
}

void remove_if_same_file(const fs::path& path, const FileIdentity& identity) {
  if (has_nul(path.native())) return;
  auto entry = look_up(AT_FDCWD, path.c_str());
  if (entry && entry->identity == identity) ::unlink(path.c_str());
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
    auto found = look_up(fd, entry->d_name);
    if (!found || !S_ISREG(found->mode)) continue;
    if (name.substr(prefix.size()).starts_with(kClaimMark)) release_claim(fd, entry->d_name);
    ::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace tarvolin
