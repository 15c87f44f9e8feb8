#include "platform/staged_file.h"

#include <gtest/gtest.h>

#include <set>

#include "support/test_support.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kPrefix = ".ours-";

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

Result<uint64_t, int> stage_and_commit(const fs::path& final_path, const std::string& text) {
  auto file = StagedFile::create(final_path, kPrefix);
  if (!file) return Err{file.error()};
  if (auto written = file->file().write_all(text.data(), text.size()); !written)
    return Err{written.error()};
  return file->commit();
}

TEST(StagedFile, HiddenWhileWrittenThenNamedWithoutReplacing) {
  TempDir dir;
  auto file = StagedFile::create(dir / "report.pdf", kPrefix);
  ASSERT_TRUE(file);
  const std::string temporary = file->temporary_path().filename();
  // Hidden, marked as ours, and of the final name's type.
  EXPECT_TRUE(temporary.starts_with(kPrefix));
  EXPECT_TRUE(temporary.ends_with(".pdf"));
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{temporary});
  ASSERT_TRUE(file->file().write_all("%PDF", 4));
  auto size = file->commit();
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, 4u);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"report.pdf"});
  EXPECT_EQ(read_file(dir / "report.pdf"), "%PDF");
}

TEST(StagedFile, ANameTakenMeanwhileIsLeftAloneAndTheTemporaryGoes) {
  TempDir dir;
  write_file(dir / "victim", "precious");
  fs::create_directory(dir / "folder.pdf");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> take;
    std::function<bool(const fs::path&)> still_theirs;
  } cases[] = {
      {"a file", [](const fs::path& p) { write_file(p, "theirs"); },
       [](const fs::path& p) { return read_file(p) == "theirs"; }},
      {"a link to another file",
       [&](const fs::path& p) { fs::create_symlink(dir / "victim", p); },
       [](const fs::path& p) { return fs::is_symlink(p); }},
      {"a dangling link", [&](const fs::path& p) { fs::create_symlink(dir / "nowhere", p); },
       [](const fs::path& p) { return fs::is_symlink(p); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path target = dir / ("out" + std::to_string(++n) + ".pdf");
    auto file = StagedFile::create(target, kPrefix);
    ASSERT_TRUE(file) << c.what;
    ASSERT_TRUE(file->file().write_all("mine", 4));
    c.take(target);
    auto committed = file->commit();
    ASSERT_FALSE(committed) << c.what;
    EXPECT_EQ(committed.error(), EEXIST) << c.what;
    EXPECT_TRUE(c.still_theirs(target)) << c.what;
  }
  EXPECT_EQ(read_file(dir / "victim"), "precious");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  auto folder = stage_and_commit(dir / "folder.pdf", "x");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), EEXIST);
  for (const auto& name : names_in(dir.path())) EXPECT_FALSE(name.starts_with(kPrefix)) << name;
}

TEST(StagedFile, DroppedUncommittedLeavesNothing) {
  TempDir dir;
  {
    auto file = StagedFile::create(dir / "part.png", kPrefix);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->file().write_all("half", 4));
  }
  EXPECT_TRUE(names_in(dir.path()).empty());
  auto missing = StagedFile::create(dir / "no" / "part.png", kPrefix);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ENOENT);
}

TEST(RemoveStagedFiles, OnlyOurRegularFilesWithThePrefix) {
  TempDir dir;
  write_file(dir / "victim", "precious");
  write_file(dir / ".ours-1.pdf", "left by a killed run");
  write_file(dir / ".ours-2.png", "left by a killed run");
  write_file(dir / ".other-1.pdf", "not ours");
  write_file(dir / "ours-1.pdf", "not hidden: a user's file");
  fs::create_symlink(dir / "victim", dir / ".ours-link.pdf");
  fs::create_directory(dir / ".ours-folder");
  remove_staged_files(dir.path(), kPrefix);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"victim", ".other-1.pdf", "ours-1.pdf",
                                                         ".ours-link.pdf", ".ours-folder"}));
  EXPECT_EQ(read_file(dir / "victim"), "precious");
}

TEST(RemoveIfSameFile, LeavesAFileThatReplacedOurs) {
  TempDir dir;
  auto file = StagedFile::create(dir / "a.txt", kPrefix);
  ASSERT_TRUE(file);
  const FileIdentity ours = file->identity();
  ASSERT_TRUE(file->commit());
  // Made while ours still exists, so it is surely another file, then put in its place.
  write_file(dir / "c.txt", "the user's");
  fs::rename(dir / "c.txt", dir / "a.txt");
  remove_if_same_file(dir / "a.txt", ours);
  EXPECT_EQ(read_file(dir / "a.txt"), "the user's");

  auto again = StagedFile::create(dir / "b.txt", kPrefix);
  ASSERT_TRUE(again);
  const FileIdentity second = again->identity();
  ASSERT_TRUE(again->commit());
  remove_if_same_file(dir / "b.txt", second);
  EXPECT_FALSE(fs::exists(dir / "b.txt"));
}

}  // namespace
}  // namespace tarvolin
