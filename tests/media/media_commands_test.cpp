/*
 * Calls the probe, convert and merge command handlers directly against an in-process Backend,
 * without the developer tool. It checks that arguments which fail to read are refused with their
 * exact message, and that well-formed calls reply as expected. The fixture builds each command's
 * coroutine with the backend's app, then runs it to completion to get its Reply.
 */
#include "media/media_commands.h"

#include <gtest/gtest.h>

#include "media/media_helpers.h"

namespace tarvolin {
namespace {

using namespace testing;
using nlohmann::json;

class MediaCommands : public ::testing::Test {
 protected:
  // Moves the body into the coroutine, then blocks in backend.run until the command has produced
  // its Reply.
  Reply call(boost::asio::awaitable<Reply> (*command)(App, CallBody), CallBody body) {
    return backend.run(command(backend.app(), std::move(body)));
  }
  Backend backend;
};

// Each message names the argument key and the command. The cases cover a missing key, a bytes
// payload instead of JSON, a wrong element type, a map given for a sequence, positional arrays of
// the wrong length (1 against 9, 8 against 7), and a string given where a struct is expected.
TEST_F(MediaCommands, ArgumentsThatDoNotReadAreRefused) {
  struct Case {
    boost::asio::awaitable<Reply> (*command)(App, CallBody);
    CallBody body;
    const char* error;
  } cases[] = {
      {probe_files_command, json::object(),
       "invalid args `paths` for command `probe_files`: command probe_files missing required key "
       "paths"},
      {probe_files_command, std::vector<uint8_t>{1, 2},
       "invalid args `paths` for command `probe_files`: command probe_files expected a value for "
       "key "
       "paths but the IPC call used a bytes payload"},
      {probe_files_command, json{{"paths", {"a", 1}}},
       "invalid args `paths` for command `probe_files`: invalid type: integer `1`, expected a "
       "string"},
      {start_convert_command, json{{"requests", json::object()}},
       "invalid args `requests` for command `start_convert`: invalid type: map, expected a "
       "sequence"},
      {start_convert_command, json{{"requests", {{"/a.mp4"}}}},
       "invalid args `requests` for command `start_convert`: invalid length 1, expected struct "
       "ConvertRequest with 9 elements"},
      {start_convert_command, json{{"requests", {"/a.mp4"}}},
       "invalid args `requests` for command `start_convert`: invalid type: string \"/a.mp4\", "
       "expected struct ConvertRequest"},
      {start_merge_command, json{{"request", {{"target", "mp4"}}}},
       "invalid args `request` for command `start_merge`: missing field `inputs`"},
      {start_merge_command,
       json{{"request",
             json::array({json::array(), "mp4", "high", nullptr, false, nullptr, false, 1})}},
       "invalid args `request` for command `start_merge`: invalid length 8, expected struct "
       "MergeRequest with 7 elements"},
  };
  // Every case must be refused, and the reply value then holds the message text.
  for (auto& c : cases) {
    Reply reply = call(c.command, c.body);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, c.error);
  }
}

TEST_F(MediaCommands, RepliesOfTheThreeCommands) {
  const MediaFixtures& f = media_fixtures();
  // The unknown "other" key is ignored, and the info name is the file name without its folder.
  Reply probed = call(probe_files_command, json{{"paths", {f.gif.string()}}, {"other", 1}});
  ASSERT_TRUE(probed.ok) << probed.value.dump();
  EXPECT_EQ(probed.value[0]["info"]["name"], "anim.gif");

  // An empty request list is accepted and answered with an empty array. An unknown target refuses
  // the whole call, and so does a merge with a single input.
  Reply empty = call(start_convert_command, json{{"requests", json::array()}});
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.value.dump(), "[]");

  Reply refused = call(start_convert_command,
                       json{{"requests", {{{"input", f.with_audio.string()}, {"target", "avi"}}}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Unsupported output format.");

  Reply merge = call(start_merge_command,
                     json{{"request", {{"inputs", {f.gif.string()}}, {"target", "mp4"}}}});
  EXPECT_FALSE(merge.ok);
  EXPECT_EQ(merge.value, "Add at least two files to merge.");
}

}  // namespace
}  // namespace tarvolin
