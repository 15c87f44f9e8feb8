/*
 * Both queries refuse a path holding a NUL byte and treat any failed stat call, whatever its
 * errno, as nothing there.
 */
#include <sys/stat.h>

#include "platform/file_entry.h"

namespace tarvolin {

EntryKind entry_kind(const std::filesystem::path& path, Links links) {
  const std::string& text = path.native();
  if (text.find('\0') != std::string::npos) return EntryKind::None;
  struct stat st;
  // lstat describes a link itself, which lands in Other; stat follows it, so a dangling link fails
  // and reads as None.
  const int rc = links == Links::Follow ? ::stat(text.c_str(), &st) : ::lstat(text.c_str(), &st);
  if (rc != 0) return EntryKind::None;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  return EntryKind::Other;
}

std::optional<EntryId> entry_id(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.find('\0') != std::string::npos) return std::nullopt;
  struct stat st;
  if (::stat(text.c_str(), &st) != 0) return std::nullopt;
  return EntryId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace tarvolin
