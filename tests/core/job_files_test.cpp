#include "job_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

uint64_t inode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

Status<int> make(JobFiles& files, const fs::path& path, const std::string& text) {
  auto file = files.create(path);
  if (!file) return Err{file.error()};
  if (auto written = file->file().write_all(text.data(), text.size()); !written) return written;
  return files.commit(*file);
}

// A failed or cancelled job removes what it made. A file the user put under one of its names
// since is theirs, even when it got the inode number our deleted file had.
TEST(JobFiles, RemovesWhatItMadeAndNotAFileThatReusedItsInode) {
  // A file system of the test's own: no other test takes the freed inode number meanwhile.
  testing::MountedFolder dir(testing::MountedFolder::Kind::Ext4);
  JobFiles files;
  ASSERT_TRUE(make(files, dir / "page-1.png", "one"));
  ASSERT_TRUE(make(files, dir / "page-2.png", "two"));
  EXPECT_EQ(files.made(), (std::vector<fs::path>{dir / "page-1.png", dir / "page-2.png"}));
  EXPECT_EQ(files.made_bytes(), 6u);

  // The user deletes page 2 and writes their own file under its name; on ext4 the freed inode
  // number goes to the next file made.
  const uint64_t ours = inode_of(dir / "page-2.png");
  fs::remove(dir / "page-2.png");
  write_file(dir / "page-2.png", "the user's");
  ASSERT_EQ(inode_of(dir / "page-2.png"), ours)
      << "the test needs a file system that reuses a freed inode number at once (ext4 does)";

  files.remove_made();
  EXPECT_FALSE(fs::exists(dir / "page-1.png"));
  EXPECT_EQ(read_file(dir / "page-2.png"), "the user's");
}

// Temporaries are found by the job's tag, and only that job's.
TEST(JobFiles, TemporariesAreFoundByTheJobsTag) {
  TempDir dir;
  JobFiles mine, other;
  mine.set_tag("job-a");
  other.set_tag("job-b");
  auto left = mine.create(dir / "a.pdf");
  auto kept = other.create(dir / "b.pdf");
  ASSERT_TRUE(left && kept);
  remove_job_temporaries(dir.path(), "job-a");
  remove_job_temporaries(dir.path(), "");
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    ++count;
    EXPECT_TRUE(entry.path().filename().string().starts_with(staged_prefix("job-b")));
  }
  EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace tarvolin
