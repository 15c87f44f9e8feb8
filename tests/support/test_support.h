#pragma once
// Small helpers shared by the test programs.

#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvolin::testing {

// A fresh temporary folder, removed with everything in it when the value goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path`, creating or replacing the file.
void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);
// Writes an executable shell script with `body` after the "#!/bin/sh" line.
std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body);

// Stages `content` for `final_path` under `prefix` and commits it by the placeholder way (the
// file system played as one that can neither rename without replacing nor link), in a child
// process killed by SIGKILL once the placeholder holds the final name, before the rename: the
// files are left as a crash leaves them. False when the child ended any other way.
bool kill_writer_at_its_placeholder(const std::filesystem::path& final_path,
                                    std::string_view prefix, const std::string& content);

// Lowers this process's address-space limit to what it maps now plus `headroom` bytes, and puts
// the old limit back when the value goes away. Throws with the reason when it cannot.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(uint64_t headroom);
  ~AddressSpaceLimit();
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

 private:
  struct rlimit old_ {};
};

}  // namespace tarvolin::testing

namespace tarvolin::testing {

// A small file system of its own, made in an image file on a loop device and mounted (as root):
// ext4, which no other test shares, or exFAT through FUSE (exfat-fuse), a folder that neither
// renames without replacing nor makes hard links. Unmounted when the value goes away. Throws
// with the reason when it cannot be mounted.
class MountedFolder {
 public:
  enum class Kind { Ext4, ExfatFuse };
  explicit MountedFolder(Kind kind);
  ~MountedFolder();
  MountedFolder(const MountedFolder&) = delete;
  MountedFolder& operator=(const MountedFolder&) = delete;
  const std::filesystem::path& path() const { return mount_; }
  std::filesystem::path operator/(const std::string& name) const { return mount_ / name; }

 private:
  TempDir dir_;
  std::filesystem::path mount_;
  std::string device_;
};

}  // namespace tarvolin::testing
