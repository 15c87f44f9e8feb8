/*
 * Tests the call channel from end to end. route_call sends a named command and its JSON body
 * either to the shell facilities (dialogs, opener) or to program commands, and answers through a
 * callback. read_call_message turns raw call text into a name and a body, and refuses text that is
 * malformed, nested too deeply or too large. reply_message renders a Reply as ok/value or ok/error
 * JSON. The fixture connects a recording shell, a Runtime, scripted dialogs and a recording
 * opener, and every routed call must answer exactly once.
 */
#include "shell/ipc.h"

#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "shell/headless_shell.h"
#include "support/recording_shell.h"

namespace tarvolin {
namespace {

using nlohmann::json;

// Routes calls through the channel with the headless stand-ins; no AppState is registered, so
// only commands that need none can succeed.
class IpcTest : public ::testing::Test {
 protected:
  // The reply is caught through the callback, and the count is checked right after route_call
  // returns, so the answer must come synchronously. A handler that answers twice or never fails
  // the check, and a missing reply turns into a failure so the test still has something to
  // compare.
  Reply route(const std::string& cmd, CallBody body) {
    std::optional<Reply> got;
    int replies = 0;
    route_call(app(), facilities_, Call{cmd, std::move(body), [&](Reply r) {
                 got = std::move(r);
                 ++replies;
               }});
    EXPECT_EQ(replies, 1) << cmd;
    return got.value_or(Reply::failure("no reply"));
  }
  App app() { return App{&shell_, &runtime_}; }

  testing::RecordingShell shell_;
  Runtime runtime_{1, 1};
  ScriptedDialogs dialogs_;
  RecordingOpener opener_;
  // Facilities holds pointers to dialogs_ and opener_, so those members must be declared before it
  // to exist when it is built.
  Facilities facilities_{&dialogs_, &opener_};
};

TEST_F(IpcTest, GrantedShellFacilitiesAnswer) {
  // Queues both paths as the value the next open dialog gives back.
  dialogs_.set_next_result(json::array({"/a.mp4", "/b.mp4"}));
  Reply picked = route("shell:dialog.open", json{{"options", {{"multiple", true}}}});
  EXPECT_TRUE(picked.ok);
  EXPECT_EQ(picked.value.dump(), R"(["/a.mp4","/b.mp4"])");
  // The result is used once; the next dialog counts as cancelled.
  EXPECT_TRUE(route("shell:dialog.open", json::object()).value.is_null());

  // The opener records actions in call order, which the comparison below depends on.
  EXPECT_TRUE(route("shell:opener.open", json{{"path", "/x/out.mp4"}}).ok);
  EXPECT_TRUE(route("shell:opener.reveal", json{{"paths", {"/x/a.png", "/x/b.png"}}}).ok);
  EXPECT_EQ(opener_.opened().dump(),
            R"([{"action":"open","paths":["/x/out.mp4"]},)"
            R"({"action":"reveal","paths":["/x/a.png","/x/b.png"]}])");
}

// Each refusal must be a string error that starts with the given text. This covers ungranted
// names, an empty facility name, and granted commands whose arguments have a wrong type or a
// missing key.
TEST_F(IpcTest, UngrantedOrMalformedShellCallsAreRefused) {
  struct Case {
    std::string cmd;
    CallBody body;
    std::string error_start;
  } cases[] = {
      {"shell:dialog.save", json::object(), "shell:dialog.save is not allowed"},
      {"shell:opener.openUrl", json{{"url", "http://example.com"}}, "shell:opener.openUrl is not allowed"},
      {"shell:", json::object(), "shell: is not allowed"},
      {"shell:opener.open", json::object(),
       "invalid args `path` for command `shell:opener.open`: command shell:opener.open missing "
       "required key path"},
      {"shell:opener.reveal", json{{"paths", "/one"}}, "invalid args `paths` for command"},
      {"shell:dialog.open", json{{"options", {{"filters", 3}}}}, "invalid args `options`"},
  };
  for (const auto& c : cases) {
    Reply r = route(c.cmd, c.body);
    EXPECT_FALSE(r.ok) << c.cmd;
    ASSERT_TRUE(r.value.is_string()) << c.cmd;
    EXPECT_TRUE(r.value.get<std::string>().starts_with(c.error_start)) << r.value.dump();
  }
  // No refused call reached the opener, even the granted ones with bad arguments.
  EXPECT_EQ(opener_.opened().size(), 0u);
}

TEST_F(IpcTest, ProgramCommandsAndUnknownNames) {
  EXPECT_TRUE(route("capabilities", json::object()).ok);
  // Names are matched exactly, so case, a trailing space and the empty string all fail. For
  // example, "list_jobs " gives "Command list_jobs  not found".
  for (std::string name : {"Capabilities", "list_jobs ", "nope", ""}) {
    Reply r = route(name, json::object());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "Command " + name + " not found");
  }
  // A command that needs the application state says so rather than touching missing state.
  EXPECT_FALSE(route("list_jobs", json::object()).ok);
}

// A message without "args" gets an empty object as its body.
TEST(ReadCallMessage, ReadsNameAndArguments) {
  auto m = read_call_message(R"({"cmd":"cancel_job","args":{"id":"x"}})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->cmd, "cancel_job");
  EXPECT_EQ(std::get<json>(m->body).dump(), R"({"id":"x"})");
  auto bare = read_call_message(R"({"cmd":"list_jobs"})");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(std::get<json>(bare->body), json::object());
}

TEST(ReadCallMessage, RefusesBadTextsWithoutCrashing) {
  // The depth here is far past any limit, which checks that refusal comes without the deep nesting
  // crashing the reader.
  std::string deep(100000, '[');
  // The outer object adds one level, so the args sit one level past kMaxCallDepth.
  std::string deep_in_args = R"({"cmd":"x","args":)" + std::string(kMaxCallDepth, '[') +
                             std::string(kMaxCallDepth, ']') + "}";
  // Brackets inside strings do not count as nesting.
  std::string brackets_in_text = R"({"cmd":"x","args":{"p":")" + std::string(500, '[') + R"("}})";
  // The payload alone fills kMaxCallBytes, so the framing pushes the whole text over the limit.
  std::string huge = R"({"cmd":"x","args":")" + std::string(kMaxCallBytes, 'a') + R"("})";
  struct Case {
    std::string text;
    std::string error_part;
  } cases[] = {
      {"", "not valid JSON"},
      {"{\"cmd\":", "not valid JSON"},
      {"{\"cmd\":\"x\"} trailing", "not valid JSON"},
      {"\xff\xfe", "not valid JSON"},
      {"[1,2]", "must be a JSON object"},
      {R"({"args":{}})", "no command name"},
      {R"({"cmd":5})", "no command name"},
      {deep, "nested too deeply"},
      {deep_in_args, "nested too deeply"},
      {huge, "too large"},
  };
  for (const auto& c : cases) {
    auto m = read_call_message(c.text);
    // Only the first 40 characters are printed, which keeps failure output readable for the huge
    // inputs.
    ASSERT_FALSE(m.ok()) << c.text.substr(0, 40);
    EXPECT_NE(m.error().find(c.error_part), std::string::npos) << m.error();
  }
  EXPECT_TRUE(read_call_message(brackets_in_text).ok());
}

TEST(ReplyMessage, WrapsValueOrErrorAndSurvivesInvalidUtf8) {
  EXPECT_EQ(reply_message(Reply::success(json::array())), R"({"ok":true,"value":[]})");
  EXPECT_EQ(reply_message(Reply::failure("Command x not found")),
            R"({"ok":false,"error":"Command x not found"})");
  // The stray byte comes out as the substitute bytes shown below instead of making the dump throw.
  std::string text = reply_message(Reply::success(std::string("/media/\xff.mp4")));
  EXPECT_EQ(text, "{\"ok\":true,\"value\":\"/media/\xEF\xBF\xBD.mp4\"}");
}

}  // namespace
}  // namespace tarvolin
