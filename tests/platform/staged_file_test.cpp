#include "platform/staged_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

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

// The one temporary in `folder` while a file is staged there.
std::string temporary_in(const fs::path& folder) {
  std::string found;
  for (const auto& name : names_in(folder))
    if (name.starts_with(kPrefix)) {
      EXPECT_TRUE(found.empty()) << "two temporaries: " << found << ", " << name;
      found = name;
    }
  EXPECT_FALSE(found.empty()) << "no temporary in " << folder;
  return found;
}

Result<FileIdentity, int> stage_and_commit(const fs::path& final_path, const std::string& text) {
  auto file = StagedFile::create(final_path, kPrefix);
  if (!file) return Err{file.error()};
  if (auto written = file->file().write_all(text.data(), text.size()); !written)
    return Err{written.error()};
  return file->commit();
}

// The kinds of folder an output goes to: a local file system renames without replacing; exFAT
// through FUSE neither does that nor makes hard links, so a placeholder reserves the name.
class OnEveryFolder : public ::testing::Test {
 protected:
  template <typename Body>
  void for_each_folder(Body body) {
    {
      TempDir local;
      SCOPED_TRACE("local folder");
      body(local.path());
    }
    testing::MountedFolder fuse(testing::MountedFolder::Kind::ExfatFuse);
    SCOPED_TRACE("exFAT through FUSE");
    body(fuse.path());
  }
};

TEST_F(OnEveryFolder, HiddenWhileWrittenThenNamedWithoutReplacing) {
  for_each_folder([](const fs::path& dir) {
    auto file = StagedFile::create(dir / "report.pdf", kPrefix);
    ASSERT_TRUE(file);
    // Hidden, marked as ours, and of the final name's type.
    const std::string temporary = temporary_in(dir);
    EXPECT_TRUE(temporary.ends_with(".pdf"));
    EXPECT_EQ(names_in(dir), std::set<std::string>{temporary});
    ASSERT_TRUE(file->file().write_all("%PDF", 4));
    auto named = file->commit();
    ASSERT_TRUE(named) << strerror(named.error());
    EXPECT_EQ(named->size, 4u);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"report.pdf"});
    EXPECT_EQ(read_file(dir / "report.pdf"), "%PDF");
  });
}

// Somebody's entry put under a final name, and whether the name still leads to it.
struct TakenName {
  const char* what;
  bool needs_links;  // exFAT through FUSE makes no symbolic links
  std::function<void(const fs::path&)> take;
  std::function<bool(const fs::path&)> still_theirs;
};

// Whatever takes the final name while the file is written keeps it, on every way to a name.
TEST_F(OnEveryFolder, ANameTakenMeanwhileIsLeftAloneAndTheTemporaryGoes) {
  for_each_folder([](const fs::path& dir) {
    write_file(dir / "victim", "precious");
    fs::create_directory(dir / "folder.pdf");
    const TakenName cases[] = {
        {"a file", false, [](const fs::path& p) { write_file(p, "theirs"); },
         [](const fs::path& p) { return read_file(p) == "theirs"; }},
        {"an empty file", false, [](const fs::path& p) { write_file(p, ""); },
         [](const fs::path& p) { return fs::is_regular_file(p) && fs::file_size(p) == 0; }},
        {"a link to another file", true,
         [&](const fs::path& p) { fs::create_symlink(dir / "victim", p); },
         [](const fs::path& p) { return fs::is_symlink(p); }},
        {"a dangling link", true, [&](const fs::path& p) { fs::create_symlink(dir / "nowhere", p); },
         [](const fs::path& p) { return fs::is_symlink(p); }},
    };
    int n = 0;
    for (const auto& c : cases) {
      const fs::path target = dir / ("out" + std::to_string(++n) + ".pdf");
      auto file = StagedFile::create(target, kPrefix);
      ASSERT_TRUE(file) << c.what;
      ASSERT_TRUE(file->file().write_all("mine", 4));
      try {
        c.take(target);
      } catch (const fs::filesystem_error&) {
        if (c.needs_links) continue;  // exFAT has no symbolic links to plant
        throw;
      }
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
    for (const auto& name : names_in(dir)) EXPECT_FALSE(name.starts_with(kPrefix)) << name;
  });
}

TEST_F(OnEveryFolder, DroppedUncommittedLeavesNothing) {
  for_each_folder([](const fs::path& dir) {
    {
      auto file = StagedFile::create(dir / "part.png", kPrefix);
      ASSERT_TRUE(file);
      ASSERT_TRUE(file->file().write_all("half", 4));
    }
    EXPECT_TRUE(names_in(dir).empty());
    auto missing = StagedFile::create(dir / "no" / "part.png", kPrefix);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
  });
}

// Each way to a final name on its own, wherever the file system would take an earlier one: a
// taken name is never replaced, whatever holds it, and a free one is given.
TEST_F(OnEveryFolder, EveryWayToANameRefusesATakenOne) {
  for_each_folder([](const fs::path& dir) {
    write_file(dir / "victim", "precious");
    struct Taken {
      const char* what;
      std::function<void(const fs::path&)> take;
      std::function<bool(const fs::path&)> still_theirs;
    } taken[] = {
        {"a file", [](const fs::path& p) { write_file(p, "theirs"); },
         [](const fs::path& p) { return read_file(p) == "theirs"; }},
        {"an empty file", [](const fs::path& p) { write_file(p, ""); },
         [](const fs::path& p) { return fs::is_regular_file(p) && fs::file_size(p) == 0; }},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); },
         [](const fs::path& p) { return fs::is_directory(p); }},
        {"a link", [&](const fs::path& p) { fs::create_symlink(dir / "victim", p); },
         [](const fs::path& p) { return fs::is_symlink(p); }},
    };
    const std::pair<NamingWay, const char*> ways[] = {{NamingWay::Rename, "rename"},
                                                      {NamingWay::Link, "link"},
                                                      {NamingWay::Placeholder, "placeholder"}};
    int n = 0;
    for (const auto& [way, way_name] : ways) {
      SCOPED_TRACE(way_name);
      for (const auto& t : taken) {
        const std::string from = ".ours-" + std::to_string(++n);
        const std::string to = "out" + std::to_string(n);
        try {
          t.take(dir / to);
        } catch (const fs::filesystem_error&) {
          continue;  // exFAT has no symbolic links to plant
        }
        write_file(dir / from, "mine");
        EXPECT_EQ(name_without_replacing(dir, from, to, kPrefix, way), EEXIST) << t.what;
        EXPECT_TRUE(t.still_theirs(dir / to)) << t.what;
        EXPECT_EQ(read_file(dir / from), "mine") << t.what;
        fs::remove(dir / from);
      }
      write_file(dir / "mine", "mine");
      const std::string free_name = std::string("free-") + way_name;
      EXPECT_EQ(name_without_replacing(dir, "mine", free_name, kPrefix, way), 0);
      EXPECT_EQ(read_file(dir / free_name), "mine");
      EXPECT_FALSE(fs::exists(dir / "mine"));
    }
    EXPECT_EQ(read_file(dir / "victim"), "precious");
    for (const auto& name : names_in(dir)) EXPECT_FALSE(name.starts_with(kPrefix)) << name;
  });
}

// The placeholder reserves the name before the rename is known to work: when the rename fails
// (the temporary is gone), the name is given back, and no empty file is left in its place.
TEST_F(OnEveryFolder, APlaceholderWhoseRenameFailsIsTakenBack) {
  for_each_folder([](const fs::path& dir) {
    EXPECT_EQ(name_without_replacing(dir, ".ours-gone", "out.pdf", kPrefix,
                                     NamingWay::Placeholder),
              ENOENT);
    EXPECT_TRUE(names_in(dir).empty());
  });
}

// A file system that lacks one way to a name, played by answering its call with the errno such
// a file system gives: each answer that means "no such operation" moves on to the next way, any
// other answer is the commit's. The calls not played are the system's own.
struct PlayedCalls {
  int rename_answer = 0;  // 0: the system's call
  int link_answer = 0;
  std::vector<std::string> made;
};
PlayedCalls played;
NamingCalls system_calls;

int played_rename(int folder, const char* from, const char* to) {
  played.made.push_back("rename");
  if (!played.rename_answer) return system_calls.rename_without_replacing(folder, from, to);
  errno = played.rename_answer;
  return -1;
}

int played_link(int folder, const char* from, const char* to) {
  played.made.push_back("link");
  if (!played.link_answer) return system_calls.link(folder, from, to);
  errno = played.link_answer;
  return -1;
}

class PlayedFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    system_calls = naming_calls();
    naming_calls() = {played_rename, played_link};
  }
  void TearDown() override { naming_calls() = system_calls; }
};

TEST_F(PlayedFileSystem, EachWayALackingFileSystemRefusesFallsToTheNext) {
  using Calls = std::vector<std::string>;
  const Calls both{"rename", "link"};
  struct Case {
    int rename_answer;
    int link_answer;
    int result;  // 0: named
    Calls made;
  } cases[] = {
      // No rename that refuses a taken name: a hard link.
      {EINVAL, 0, 0, both},
      {ENOSYS, 0, 0, both},
      {ENOTSUP, 0, 0, both},
      // No links either: the placeholder, the only way left once both answered.
      {ENOTSUP, ENOTSUP, 0, both},
      {ENOTSUP, EINVAL, 0, both},
      {ENOTSUP, ENOSYS, 0, both},
      {ENOTSUP, EPERM, 0, both},
      // Refusals for this name or this folder end the road there.
      {EACCES, 0, EACCES, {"rename"}},
      {EEXIST, 0, EEXIST, {"rename"}},
      {ENOTSUP, EACCES, EACCES, both},
      {ENOTSUP, EEXIST, EEXIST, both},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("rename answers ") + strerrorname_np(c.rename_answer) +
                 ", link answers " + (c.link_answer ? strerrorname_np(c.link_answer) : "as usual"));
    TempDir dir;
    played = {c.rename_answer, c.link_answer, {}};
    auto named = stage_and_commit(dir / "out.pdf", "mine");
    EXPECT_EQ(played.made, c.made);
    if (c.result == 0) {
      ASSERT_TRUE(named) << strerror(named.error());
      EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"out.pdf"});
      EXPECT_EQ(read_file(dir / "out.pdf"), "mine");
    } else {
      ASSERT_FALSE(named);
      EXPECT_EQ(named.error(), c.result);
      EXPECT_TRUE(names_in(dir.path()).empty());
    }
  }
}

// Somebody moves our temporary away and puts a file of theirs under its name: neither dropping
// nor committing touches theirs, and the final name is not given to it.
TEST(StagedFile, AFileSwappedInUnderTheTemporaryNameIsNotOurs) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "drop");
    TempDir dir;
    {
      auto file = StagedFile::create(dir / "out.txt", kPrefix);
      ASSERT_TRUE(file);
      const std::string temporary = temporary_in(dir.path());
      fs::rename(dir / temporary, dir / "moved");
      write_file(dir / temporary, "the user's");
      if (commit) {
        auto committed = file->commit();
        ASSERT_FALSE(committed);
        EXPECT_EQ(committed.error(), ENOENT);
      }
      EXPECT_EQ(read_file(dir / temporary), "the user's");
    }
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
    EXPECT_EQ(names_in(dir.path()).size(), 2u);
  }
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

// A program killed between reserving a final name and renaming over it leaves the claim and the
// empty placeholder; the cleanup takes the placeholder only while it is what the claim says.
TEST(RemoveStagedFiles, APlaceholderLeftByACrashGoesWithItsClaim) {
  struct Case {
    const char* what;
    bool record_identity;    // the claim got as far as naming the placeholder's inode
    const char* content;     // what the final name holds when the cleanup comes
    bool replaced;           // a different file than the placeholder holds the name
    bool placeholder_gone;
  } cases[] = {
      {"placeholder named in the claim", true, "", false, true},
      {"placeholder made after the claim, not named yet", false, "", false, true},
      {"the output took the name after all", true, "complete", false, false},
      {"another empty file holds the name", true, "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string claim = ".ours-name-0123456789abcdef";
    write_file(dir / claim, "out.pdf\n");
    // Written a moment before the placeholder was made, whatever the clock's granularity.
    fs::last_write_time(dir / claim, fs::file_time_type::clock::now() - std::chrono::seconds(5));
    write_file(dir / "out.pdf", "");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.pdf").c_str(), &st), 0);
    if (c.record_identity) {
      write_file(dir / claim, "out.pdf\n" + std::to_string(st.st_dev) + " " +
                                  std::to_string(st.st_ino) + "\n");
      fs::last_write_time(dir / claim, fs::file_time_type::clock::now() - std::chrono::seconds(5));
    }
    if (c.replaced) {
      write_file(dir / "other", "");
      fs::rename(dir / "other", dir / "out.pdf");
    }
    if (*c.content) write_file(dir / "out.pdf", c.content);
    remove_staged_files(dir.path(), kPrefix);
    EXPECT_FALSE(fs::exists(dir / claim));
    EXPECT_EQ(!fs::exists(dir / "out.pdf"), c.placeholder_gone);
  }
}

FileTime change_time(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {st.st_ctim.tv_sec, static_cast<uint32_t>(st.st_ctim.tv_nsec)};
}

void set_modified(const fs::path& path, FileTime time) {
  const timespec times[2] = {{time.seconds, static_cast<long>(time.nanoseconds)},
                             {time.seconds, static_cast<long>(time.nanoseconds)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void set_modified(const fs::path& path, fs::file_time_type::duration from_now) {
  fs::last_write_time(path, fs::file_time_type::clock::now() + from_now);
}

// "{device} {inode}\n", the line a claim gets once its placeholder exists.
std::string identity_line(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n";
}

// A claim only ever removes an empty file under a plain name in its own folder, which it named
// or which was changed after it was written. Each row is one claim that every other check would
// let through (it names the file's own device and inode, or it was written an hour before the
// file was made), so the check the row names decides alone.
TEST(RemoveStagedFiles, AClaimNeverReachesBeyondItsPlaceholder) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    const char* note;  // the file that holds it
    std::function<std::string(const fs::path& dir)> content;
    bool written_long_before;  // else its time is as written, after every file
    std::function<void(const fs::path& dir)> after_files = [](const fs::path&) {};
  } cases[] = {
      {"a name in a subfolder, with that file's identity", ".ours-name-1",
       [](const fs::path& dir) { return "sub/x\n" + identity_line(dir / "sub" / "x"); }, false},
      {"a name through the parent folder, with that file's identity", ".ours-name-2",
       [](const fs::path& dir) {
         return "../" + dir.filename().string() + "/empty.txt\n" + identity_line(dir / "empty.txt");
       },
       false},
      {"a name cut short before its line end", ".ours-name-3",
       [](const fs::path&) { return std::string("empty.txt"); }, true},
      {"a name holding a NUL", ".ours-name-4",
       [](const fs::path&) { return std::string("empty.txt\0junk\n", 15); }, true},
      {"a temporary that is no claim, its first line a name", ".ours-0123456789abcdef.txt",
       [](const fs::path&) { return std::string("empty.txt\n"); }, true},
      // The time rule looks at when the file was changed, which nobody can set: a modification
      // time put into the future does not make a user's older file look newer than the claim.
      {"a user's file made before the claim, its modification time in the future",
       ".ours-name-5", [](const fs::path&) { return std::string("empty.txt\n"); }, false,
       [](const fs::path& dir) { set_modified(dir / "empty.txt", 1h); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "empty.txt", "");
    fs::create_directory(dir / "sub");
    write_file(dir / "sub" / "x", "");
    c.after_files(dir.path());
    write_file(dir / c.note, c.content(dir.path()));
    if (c.written_long_before) set_modified(dir / c.note, -1h);
    remove_staged_files(dir.path(), kPrefix);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"empty.txt", "sub"}));
    EXPECT_TRUE(fs::exists(dir / "sub" / "x"));
  }
}

// A placeholder the claim does not name yet goes only when it was changed after the claim was
// written; a tie keeps it, so an empty file of the user's made in the same tick stays. The
// claim's time is set around the placeholder's change time, to the nanosecond.
TEST(RemoveStagedFiles, AnUnnamedPlaceholderGoesOnlyWhenChangedAfterTheClaim) {
  struct Case {
    const char* what;
    FileTime (*claim_time)(FileTime made);
    bool placeholder_gone;
  } cases[] = {
      {"one nanosecond before", [](FileTime t) {
         return t.nanoseconds ? FileTime{t.seconds, t.nanoseconds - 1}
                              : FileTime{t.seconds - 1, 999'999'999};
       }, true},
      {"the same time", [](FileTime t) { return t; }, false},
      {"one nanosecond after", [](FileTime t) {
         return t.nanoseconds < 999'999'999 ? FileTime{t.seconds, t.nanoseconds + 1}
                                            : FileTime{t.seconds + 1, 0};
       }, false},
      {"a second before, later in its second", [](FileTime t) {
         return FileTime{t.seconds - 1, 999'999'999};
       }, true},
      {"a second after, earlier in its second", [](FileTime t) {
         return FileTime{t.seconds + 1, 0};
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "out.pdf", "");
    write_file(dir / ".ours-name-1", "out.pdf\n");
    set_modified(dir / ".ours-name-1", c.claim_time(change_time(dir / "out.pdf")));
    remove_staged_files(dir.path(), kPrefix);
    EXPECT_FALSE(fs::exists(dir / ".ours-name-1"));
    EXPECT_EQ(!fs::exists(dir / "out.pdf"), c.placeholder_gone);
  }
}

// The placeholder way on any folder, with a hook for the moment the placeholder holds the final
// name: the file system is played as one that can neither rename without replacing nor link, as
// exFAT through FUSE is. Both are put back when the value goes away.
class PlaceholderWay {
 public:
  explicit PlaceholderWay(std::function<void(int folder, const char* name)> hook)
      : system_(naming_calls()) {
    played = {ENOTSUP, ENOTSUP, {}};
    naming_calls() = {played_rename, played_link};
    placeholder_made_hook() = std::move(hook);
  }
  ~PlaceholderWay() {
    naming_calls() = system_;
    placeholder_made_hook() = nullptr;
  }
  PlaceholderWay(const PlaceholderWay&) = delete;
  PlaceholderWay& operator=(const PlaceholderWay&) = delete;

 private:
  NamingCalls system_;
};

// The placeholder reserves the final name before the file takes it by a rename that would
// replace whatever holds the name then. Whatever somebody puts there in between, even an empty
// file like the placeholder, is theirs and keeps the name: the commit fails as on a taken name,
// and nothing of ours is left.
TEST_F(OnEveryFolder, WhatTakesTheNameFromThePlaceholderIsLeftAlone) {
  for_each_folder([](const fs::path& dir) {
    write_file(dir / "victim", "precious");
    const TakenName cases[] = {
        {"a file renamed over the placeholder", false,
         [&](const fs::path& p) {
           write_file(dir / "theirs", "theirs");
           fs::rename(dir / "theirs", p);
         },
         [](const fs::path& p) { return read_file(p) == "theirs"; }},
        {"an empty file renamed over the placeholder", false,
         [&](const fs::path& p) {
           write_file(dir / "theirs", "");
           fs::rename(dir / "theirs", p);
         },
         [](const fs::path& p) { return fs::is_regular_file(p) && fs::file_size(p) == 0; }},
        {"a file made once the placeholder was removed", false,
         [](const fs::path& p) {
           fs::remove(p);
           write_file(p, "theirs");
         },
         [](const fs::path& p) { return read_file(p) == "theirs"; }},
        {"a link to another file made once the placeholder was removed", true,
         [&](const fs::path& p) {
           fs::remove(p);
           fs::create_symlink(dir / "victim", p);
         },
         [](const fs::path& p) { return fs::is_symlink(p); }},
    };
    int n = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const fs::path target = dir / ("out" + std::to_string(++n) + ".pdf");
      bool planted = false;
      PlaceholderWay way([&](int, const char* name) {
        ASSERT_EQ(std::string(name), target.filename().string());
        ASSERT_TRUE(fs::is_regular_file(target) && fs::file_size(target) == 0);
        try {
          c.take(target);
          planted = true;
        } catch (const fs::filesystem_error&) {
          if (!c.needs_links) throw;  // exFAT has no symbolic links to plant
        }
      });
      auto committed = stage_and_commit(target, "mine");
      if (!planted) continue;
      EXPECT_FALSE(committed) << "named over it";
      if (!committed) {
        EXPECT_EQ(committed.error(), EEXIST);
      }
      EXPECT_TRUE(c.still_theirs(target));
    }
    EXPECT_EQ(read_file(dir / "victim"), "precious");
    for (const auto& name : names_in(dir)) EXPECT_FALSE(name.starts_with(kPrefix)) << name;
  });
}

// A writer killed on the placeholder way, between reserving the final name and renaming over
// it, leaves its claim, the empty placeholder and its temporary; the cleanup at the next start
// removes all three. A coarse clock gives the claim and the placeholder the same time, when the
// time rule keeps an empty file: the claim's record of the placeholder must decide alone.
TEST_F(OnEveryFolder, APlaceholderLeftByAKilledWriterGoesWithItsClaim) {
  for_each_folder([](const fs::path& root) {
    for (const bool same_tick : {false, true}) {
      SCOPED_TRACE(same_tick ? "the claim bears the placeholder's time" : "times as written");
      const fs::path dir = root / (same_tick ? "same tick" : "as written");
      fs::create_directory(dir);
      ASSERT_TRUE(testing::kill_writer_at_its_placeholder(dir / "out.pdf", kPrefix, "mine"));
      const std::set<std::string> left = names_in(dir);
      ASSERT_EQ(left.size(), 3u);
      ASSERT_TRUE(left.contains("out.pdf"));
      EXPECT_EQ(fs::file_size(dir / "out.pdf"), 0u);
      std::string claim;
      for (const auto& name : left)
        if (name.starts_with(std::string(kPrefix) + "name-")) claim = name;
      ASSERT_FALSE(claim.empty());
      if (same_tick) set_modified(dir / claim, change_time(dir / "out.pdf"));
      remove_staged_files(dir, kPrefix);
      EXPECT_EQ(names_in(dir), std::set<std::string>{});
    }
  });
}

TEST(RemoveIfSameFile, OnlyTheFileItRecorded) {
  TempDir dir;
  auto ours = stage_and_commit(dir / "a.txt", "ours");
  ASSERT_TRUE(ours);
  // Made while ours still exists, so it is surely another file, then put in its place.
  write_file(dir / "c.txt", "the user's");
  fs::rename(dir / "c.txt", dir / "a.txt");
  remove_if_same_file(dir / "a.txt", *ours);
  EXPECT_EQ(read_file(dir / "a.txt"), "the user's");

  auto second = stage_and_commit(dir / "b.txt", "ours");
  ASSERT_TRUE(second);
  remove_if_same_file(dir / "b.txt", *second);
  EXPECT_FALSE(fs::exists(dir / "b.txt"));
}

}  // namespace
}  // namespace tarvolin
