/*
 * Checks how AppError turns into text. Each factory's display text carries its prefix, and
 * io_errno appends the os error number. error_to_reply sends the display text as a bare JSON
 * string. The debug form names the variant and quotes and escapes the message.
 */
#include "app_error.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvolin {
namespace {

TEST(AppError, DisplayTextsCarryTheirPrefixes) {
  struct Case {
    AppError error;
    std::string display;
  } cases[] = {
      {AppError::msg("cannot locate app folder"), "cannot locate app folder"},
      {AppError::db("database is locked"), "database error: database is locked"},
      {AppError::io("No such file or directory (os error 2)"),
       "file error: No such file or directory (os error 2)"},
      {AppError::json("syntax error"), "invalid data: syntax error"},
      {AppError::shell("unknown path"), "unknown path"},
  };
  // Msg and Shell show their text alone, while Db, Io and Json put a fixed prefix such as "file
  // error: " in front of it.
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display);
}

TEST(AppError, IoFromErrnoAddsTheOsErrorNumber) {
  // ENOENT is 2 on POSIX systems, so the system text for it gains " (os error 2)" after the "file
  // error: " prefix.
  EXPECT_EQ(AppError::io_errno(ENOENT).display(), "file error: No such file or directory (os error 2)");
}

TEST(AppError, ReplyIsABareJsonString) {
  auto reply = error_to_reply(AppError::db("database is locked"));
  ASSERT_TRUE(reply.is_string());
  EXPECT_EQ(reply.dump(), "\"database error: database is locked\"");
}

TEST(AppError, DebugFormNamesTheVariant) {
  struct Case {
    AppError error;
    std::string debug;
  } cases[] = {
      {AppError::msg("x"), "Msg(\"x\")"},
      {AppError::db("y"), "Db(\"y\")"},
      {AppError::io("a \"b\""), "Io(\"a \\\"b\\\"\")"},
      {AppError::json("j"), "Json(\"j\")"},
      {AppError::shell("unknown path"), "Shell(\"unknown path\")"},
      // A path in a system message need not be UTF-8.
      {AppError::io("/tmp/\xFF: denied"), "Io(\"/tmp/\xEF\xBF\xBD: denied\")"},
  };
  // Quotes inside the message are escaped with a backslash, and an invalid byte comes out as
  // replacement bytes, so the debug text stays valid UTF-8.
  for (const auto& c : cases) EXPECT_EQ(c.error.debug(), c.debug);
}

}  // namespace
}  // namespace tarvolin
