/*
 * Implements the shared test helpers. TempDir makes a unique folder with mkdtemp and removes it on
 * destruction, and the file helpers read and write whole files in binary. AddressSpaceLimit caps
 * RLIMIT_AS at the current mapping plus headroom and restores the old limit afterwards.
 * kill_writer_at_its_placeholder forks a child that stages and commits a file while both naming
 * calls fail, and the child dies at the placeholder hook. MountedFolder formats a 16 MiB image as
 * ext4 or exFAT, mounts it and undoes the steps on destruction, with shell failures reported
 * together with the command's output.
 */
#include "support/test_support.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/staged_file.h"

namespace tarvolin::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarvolin-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in tmpl in place, which is why the buffer itself is passed.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

AddressSpaceLimit::AddressSpaceLimit(uint64_t headroom) {
  uint64_t pages = 0;
  // The first field of statm is the total mapped size in pages, and 0 means it could not be read.
  std::ifstream("/proc/self/statm") >> pages;
  if (pages == 0 || ::getrlimit(RLIMIT_AS, &old_) != 0)
    throw std::runtime_error("the address space in use cannot be read");
  struct rlimit lowered = old_;
  // For example, 50000 pages of 4096 bytes plus 1 MiB of headroom gives a limit of 205,848,576
  // bytes.
  lowered.rlim_cur = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) + headroom;
  // The soft limit may not exceed a finite hard limit.
  if (old_.rlim_max != RLIM_INFINITY && lowered.rlim_cur > old_.rlim_max)
    throw std::runtime_error("the hard address-space limit is below the one asked for");
  if (::setrlimit(RLIMIT_AS, &lowered) != 0)
    throw std::runtime_error("the address-space limit cannot be lowered");
}

AddressSpaceLimit::~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &old_); }

std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  // owner_all replaces the permissions, giving only the owner read, write and execute.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

bool kill_writer_at_its_placeholder(const std::filesystem::path& final_path,
                                    std::string_view prefix, const std::string& content) {
  // Forking makes the SIGKILL end only the child, leaving the files as a crash would.
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    auto lacking = [](int, const char*, const char*) {
      errno = ENOTSUP;
      return -1;
    };
    // Both naming calls fail with ENOTSUP, which pushes StagedFile to the placeholder way.
    naming_calls() = {lacking, lacking};
    placeholder_made_hook() = [](int, const char*) { ::raise(SIGKILL); };
    if (auto file = StagedFile::create(final_path, prefix))
      if (file->file().write_all(content.data(), content.size())) (void)file->commit();
    ::_exit(1);  // the writer never reached its placeholder
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it, and any other error gives false.
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

namespace {

// Runs a shell command; its output, or an exception naming the command and what it printed.
std::string run_or_throw(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // If popen fails or the command exits nonzero, the exception carries whatever output was
    // captured.
    if (pclose(pipe) == 0) return output;
  }
  throw std::runtime_error("the mounted test folder needs `" + command + "` (e2fsprogs, exfatprogs, " +
                           "exfat-fuse and a loop device, as root), which failed: " + output);
}

}  // namespace

// dir_ is declared before mount_, so the folder exists when mount_ is built from its path.
MountedFolder::MountedFolder(Kind kind) : mount_(dir_.path() / "mnt") {
  const std::filesystem::path image = dir_.path() / "disk.img";
  write_file(image, "");
  std::filesystem::resize_file(image, 16 * 1024 * 1024);
  std::filesystem::create_directory(mount_);
  if (kind == Kind::Ext4) {
    run_or_throw("mkfs.ext4 -q -F '" + image.string() + "'");
    run_or_throw("mount -o loop '" + image.string() + "' '" + mount_.string() + "'");
    // The loop device goes with the unmount.
    return;
  }
  run_or_throw("mkfs.exfat '" + image.string() + "'");
  device_ = run_or_throw("losetup --find --show '" + image.string() + "'");
  while (!device_.empty() && (device_.back() == '\n' || device_.back() == ' ')) device_.pop_back();
  try {
    run_or_throw("mount.exfat-fuse '" + device_ + "' '" + mount_.string() + "'");
  } catch (...) {
    (void)std::system(("losetup -d '" + device_ + "'").c_str());
    throw;
  }
}

MountedFolder::~MountedFolder() {
  // A lazy unmount as a last resort, so a test that left a file open still lets go of the device.
  if (std::system(("umount '" + mount_.string() + "' 2>/dev/null").c_str()) != 0)
    (void)std::system(("umount -l '" + mount_.string() + "'").c_str());
  // device_ is set only on the exFAT path, because the ext4 loop mount frees its device with the
  // unmount.
  if (!device_.empty()) (void)std::system(("losetup -d '" + device_ + "'").c_str());
}

}  // namespace tarvolin::testing
