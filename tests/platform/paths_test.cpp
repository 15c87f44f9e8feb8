/*
 * Checks how app_data_root_from picks a data folder from an XDG value and a home value, and that
 * current_exe finds this running test program.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

TEST(AppDataRoot, FollowsXdgThenHomeAndRefusesRelativeFolders) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;  // null: "unknown path"
  };
  // An absolute XDG value wins as it stands. An unset, empty or relative one falls back to the
  // home folder plus ".local/share", but only when home is absolute. With no usable value the call
  // fails with "unknown path".
  const Case cases[] = {
      {"/data/xdg", "/home/u", "/data/xdg"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {"", "/home/u", "/home/u/.local/share"},
      {"relative/xdg", "/home/u", "/home/u/.local/share"},
      {nullptr, nullptr, nullptr},
      {"", "", nullptr},
      {"relative", "also/relative", nullptr},
  };
  for (const Case& c : cases) {
    auto root = app_data_root_from(c.xdg, c.home);
    // Unset values print as "(unset)", so a failing row can be told apart from one whose value is
    // empty.
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
    if (c.expected) {
      ASSERT_TRUE(root.ok());
      EXPECT_EQ(*root, std::filesystem::path(c.expected));
    } else {
      ASSERT_FALSE(root.ok());
      EXPECT_EQ(root.error().message, "unknown path");
    }
  }
}

TEST(CurrentExe, IsTheRunningTestProgram) {
  auto exe = current_exe();
  ASSERT_TRUE(exe.ok());
  EXPECT_TRUE(exe->is_absolute());
  // The name is fixed, so this passes only when the tests run from the binary built as
  // "platform_tests".
  EXPECT_EQ(exe->filename(), "platform_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(*exe));
}

}  // namespace
}  // namespace tarvolin
