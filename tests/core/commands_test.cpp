/*
 * Drives the command dispatcher against a real database that setup creates in a temporary folder,
 * with a recording shell that keeps every emitted event. Calls go through route_call: a name that
 * invoke_handler does not take, or an argument that fails to decode, is answered with the
 * channel's own error text. Task commands reply later on the runtime. Jobs enqueued through
 * enqueue_job therefore report their ends as shell events that the tests wait for. The tests cover
 * accepted names, argument errors, list order and limit, cancel, delete and clear, settings
 * normalisation and its effect on the queue's limiter, and the capabilities reply.
 */
#include "commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "job_queue.h"
#include "runtime/runtime.h"
#include "settings.h"
#include "setup.h"
#include "shell/ipc.h"
#include "support/recording_shell.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

using nlohmann::json;

// What get_settings returns while nothing is stored; its maxParallel of 2 is also the limit the
// limiter starts with, as the tests read back.
constexpr const char* kDefaults =
    R"({"outputDir":null,"defaultQuality":"balanced","maxParallel":2,"theme":"system","revealWhenDone":false})";

// The dispatcher against a real database made by setup in a temporary folder.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // setup gets its app data root, identifier and executable path from this environment, so the
    // database lands inside the temporary folder and no real location is looked up.
    SetupEnv env;
    env.app_data_root = [root = tmp_.path()]() -> Result<std::filesystem::path, ShellError> {
      return root;
    };
    env.identifier = "data";
    env.current_exe = []() -> Result<std::filesystem::path, int> {
      return std::filesystem::path("/opt/tarvolin/tarvolin");
    };
    // A successful setup leaves AppState in the shell, which state() fetches; on failure the test
    // stops and shows setup's error.
    auto ok = setup(app(), env);
    ASSERT_TRUE(ok.ok()) << ok.error();
  }

  App app() { return App{&shell_, &runtime_}; }
  // Dereferences without a check, so this is only usable after SetUp's assertion passed.
  AppState& state() { return *shell_.state().get<AppState>(); }
  // The live limit of the job queue's limiter, which a successful save_settings changes.
  size_t limit() { return state().job_queue->limiter->limit.load(); }

  // Runs a synchronous command through the channel; its reply has arrived on return.
  Reply call(const std::string& cmd, CallBody body = json::object()) {
    // Stays empty unless the reply callback runs before route_call returns, which is how a
    // synchronous command is told apart.
    std::optional<Reply> got;
    route_call(app(), {}, Call{cmd, std::move(body), [&](Reply r) { got = std::move(r); }});
    EXPECT_TRUE(got.has_value()) << cmd;
    // A failure reply is returned when none arrived, so the caller's own checks still run after
    // the recorded failure.
    return got.value_or(Reply::failure("no reply"));
  }
  std::optional<std::string> stored_settings() {
    // The raw stored settings text: nullopt when no row exists, and also after a read error, which
    // fails the expectation first.
    auto text = state().db->read_setting(kSettingsKey);
    EXPECT_TRUE(text.ok());
    return text.ok() ? *text : std::nullopt;
  }
  void add_job(const std::string& id, const std::string& status, int64_t created_at,
               const std::string& request = "{}") {
    ASSERT_TRUE(state().db->insert_job(id, "/in/" + id + ".mp4", id + ".mp4", "mp4", request,
                                       created_at).ok());
    // The status is written with plain SQL, bypassing the status setters, so a test can plant any
    // status, including running, without a runner behind it.
    ASSERT_TRUE(state().db->exec_for_test("UPDATE jobs SET status = '" + status +
                                          "' WHERE id = '" + id + "'").ok());
  }

  // Members are destroyed in reverse order, so the runtime stops before the shell goes and the
  // temporary folder is removed last.
  testing::TempDir tmp_;
  testing::RecordingShell shell_;
  Runtime runtime_{1, 1};
};

TEST_F(CommandsTest, DispatcherTakesExactlyTheTwelveNames) {
  const char* names[] = {"list_jobs", "cancel_job", "delete_job", "clear_finished",
                         "capabilities", "get_settings", "save_settings", "probe_files",
                         "start_convert", "start_merge", "probe_pdfs", "start_pdf"};
  // Name matching is exact: a different case, a trailing space, camel case or the empty name are
  // all refused.
  for (const char* name : {"List_jobs", "LIST_JOBS", "list_jobs ", "listJobs", "", "shell"}) {
    bool replied = false;
    // A refused name returns false without calling the reply, leaving the answer to route_call.
    EXPECT_FALSE(invoke_handler(app(), Call{name, json::object(), [&](Reply) { replied = true; }}));
    EXPECT_FALSE(replied) << "the channel, not the dispatcher, answers an unknown name";
  }
  for (const char* name : names) {
    // Task commands reply later on the run time; only whether the name was taken matters here.
    auto replied = std::make_shared<std::atomic<bool>>(false);
    EXPECT_TRUE(invoke_handler(app(), Call{name, std::vector<uint8_t>{1, 2},
                                           [replied](Reply) { *replied = true; }}))
        << name;
  }
  // Through the channel, the unknown name gets the "Command … not found" text with the name as
  // given.
  Reply r = call("List_jobs");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "Command List_jobs not found");
}

TEST_F(CommandsTest, ArgumentErrorsUseTheChannelTexts) {
  struct Case {
    const char* cmd;
    CallBody body;
    std::string error;
  } cases[] = {
      {"cancel_job", json::object(),
       "invalid args `id` for command `cancel_job`: command cancel_job missing required key id"},
      {"delete_job", json::array(),
       "invalid args `id` for command `delete_job`: command delete_job missing required key id"},
      {"cancel_job", std::vector<uint8_t>{'{', '}'},
       "invalid args `id` for command `cancel_job`: command cancel_job expected a value for key id "
       "but the IPC call used a bytes payload"},
      {"save_settings", json{{"Settings", json::object()}},
       "invalid args `settings` for command `save_settings`: command save_settings missing "
       "required key settings"},
      // A value of the wrong type carries the JSON reader's message for it.
      {"cancel_job", json{{"id", 5}},
       "invalid args `id` for command `cancel_job`: invalid type: integer `5`, expected a string"},
      {"delete_job", json{{"id", nullptr}},
       "invalid args `id` for command `delete_job`: invalid type: null, expected a string"},
      {"save_settings", json{{"settings", {{"maxParallel", "2"}}}},
       "invalid args `settings` for command `save_settings`: invalid type: string \"2\", "
       "expected u32"},
  };
  // Each error reads "invalid args `key` for command `name`: " followed by the decoder's detail.
  for (const auto& c : cases) {
    Reply r = call(c.cmd, c.body);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, c.error);
  }
}

TEST_F(CommandsTest, ListJobsNewestFirstAsRecords) {
  // An empty table lists as an empty array rather than an error.
  EXPECT_EQ(call("list_jobs").value.dump(), "[]");
  add_job("old", "done", 1700000000);
  add_job("same-second-first", "queued", 1700000100, R"({"target":"mp4","quality":"high"})");
  add_job("same-second-second", "failed", 1700000100, "not json");
  // The body is ignored: list_jobs takes no arguments and does not reject extra keys.
  Reply r = call("list_jobs", json{{"ignored", true}});
  ASSERT_TRUE(r.ok);
  std::vector<std::string> ids;
  for (const auto& j : r.value) ids.push_back(j["id"]);
  // Newest first by created_at; the two rows sharing 1700000100 come with the one inserted later
  // first.
  EXPECT_EQ(ids, (std::vector<std::string>{"same-second-second", "same-second-first", "old"}));
  // Stored request text is parsed back to JSON; its keys come out sorted, because nlohmann::json
  // objects are ordered maps by default. Output, error and sizeBytes are null until a job
  // finishes.
  EXPECT_EQ(r.value[1].dump(),
            R"({"id":"same-second-first","input":"/in/same-second-first.mp4",)"
            R"("name":"same-second-first.mp4","target":"mp4",)"
            R"("request":{"quality":"high","target":"mp4"},"status":"queued","output":null,)"
            R"("error":null,"sizeBytes":null,"createdAt":1700000100})");
  // Index 0 is the row whose request was "not json": text that does not parse lists as null
  // instead of failing the list.
  EXPECT_TRUE(r.value[0]["request"].is_null());
}

TEST_F(CommandsTest, ListJobsStopsAt300AndFailsWholeOnABadRow) {
  // Inserts j1 to j301 with created_at 1700000001 to 1700000301, one second apart.
  std::string sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 301) "
                    "INSERT INTO jobs (id, input, name, target, status, created_at) "
                    "SELECT 'j' || i, 'in', 'in', 'mp4', 'done', 1700000000 + i FROM n";
  ASSERT_TRUE(state().db->exec_for_test(sql).ok());
  Reply r = call("list_jobs");
  ASSERT_EQ(r.value.size(), 300u);
  // Newest first with a limit of 300: j301 leads, so j1 is left out and j2 is last.
  EXPECT_EQ(r.value.back()["id"], "j2");
  // A text value in the integer created_at column makes that row unreadable. The whole list then
  // fails with a database error rather than skipping the row.
  ASSERT_TRUE(state().db->exec_for_test("UPDATE jobs SET created_at = 'soon' WHERE id = 'j301'").ok());
  Reply bad = call("list_jobs");
  EXPECT_FALSE(bad.ok);
  EXPECT_TRUE(bad.value.get<std::string>().starts_with("database error: ")) << bad.value;
}

TEST_F(CommandsTest, CancelDeleteAndClearWithoutRunningJobs) {
  add_job("q", "queued", 1700000001);
  add_job("r", "running", 1700000002);
  add_job("d", "done", 1700000003);
  add_job("f", "failed", 1700000004);
  add_job("c", "cancelled", 1700000005);
  // An unknown id and extra keys are both accepted; the reply is false because nothing was
  // signalled.
  EXPECT_EQ(call("cancel_job", json{{"id", "never-existed"}, {"extra", 1}}).value, false);
  // No runner listens for these rows (they were never queued here): nothing to signal.
  EXPECT_EQ(call("cancel_job", json{{"id", "q"}}).value, false);

  // Deleting an unknown id succeeds with a null reply.
  EXPECT_TRUE(call("delete_job", json{{"id", "never-existed"}}).value.is_null());
  Reply deleted = call("delete_job", json{{"id", "d"}});
  EXPECT_TRUE(deleted.ok);
  EXPECT_TRUE(deleted.value.is_null());

  Reply cleared = call("clear_finished");
  EXPECT_TRUE(cleared.ok);
  EXPECT_TRUE(cleared.value.is_null());
  std::vector<std::string> left;
  for (const auto& j : call("list_jobs").value) left.push_back(j["id"]);
  // clear_finished removed the done, failed and cancelled rows, and delete_job had already removed
  // d. The queued and running rows remain, newest first: r (1700000002) before q.
  EXPECT_EQ(left, (std::vector<std::string>{"r", "q"}));
}

TEST_F(CommandsTest, SettingsAreStoredNormalisedAndApplyTheLimit) {
  EXPECT_EQ(call("get_settings").value.dump(), kDefaults);
  struct Case {
    json settings;
    std::string stored;
    size_t limit;
  } cases[] = {
      {json::object(), kDefaults, 2},
      {{{"maxParallel", 10}}, R"({"outputDir":null,"defaultQuality":"balanced","maxParallel":4,"theme":"system","revealWhenDone":false})", 4},
      {{{"maxParallel", 0}, {"theme", "Dark"}, {"outputDir", "  "}, {"x", 1}},
       R"({"outputDir":null,"defaultQuality":"balanced","maxParallel":1,"theme":"system","revealWhenDone":false})", 1},
      {json::array({"/out", "small", 3, "dark", true}),
       R"({"outputDir":"/out","defaultQuality":"small","maxParallel":3,"theme":"dark","revealWhenDone":true})", 3},
  };
  // Each save replies with the normalised record, stores exactly that text, returns it from
  // get_settings and sets the limiter to its maxParallel.
  for (const auto& c : cases) {
    Reply r = call("save_settings", json{{"settings", c.settings}});
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value.dump(), c.stored);
    EXPECT_EQ(stored_settings(), c.stored);
    EXPECT_EQ(call("get_settings").value.dump(), c.stored);
    EXPECT_EQ(limit(), c.limit) << c.settings;
  }
}

TEST_F(CommandsTest, UnreadableSettingsStoreNothingAndKeepTheLimit) {
  // Decoding rejects these outright: a string or negative maxParallel, an unknown quality, null, a
  // bare string, and a six-element array. Unlike an unknown theme, an unknown quality does not
  // fall back.
  for (json bad : {json{{"maxParallel", "2"}}, json{{"maxParallel", -1}},
                   json{{"defaultQuality", "medium"}}, json(nullptr), json("x"),
                   json::array({nullptr, "high", 1, "light", false, 6})}) {
    Reply r = call("save_settings", json{{"settings", bad}});
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_TRUE(r.value.get<std::string>().starts_with(
        "invalid args `settings` for command `save_settings`: "))
        << r.value;
  }
  // A rejected body never reaches the store, and the limiter keeps its starting 2.
  EXPECT_EQ(stored_settings(), std::nullopt);
  EXPECT_EQ(limit(), 2u);
}

TEST_F(CommandsTest, FailedStoreLeavesTheLimiterAlone) {
  // Without the settings table the upsert fails. The unchanged limit shows that the limiter is
  // only updated after a successful store.
  ASSERT_TRUE(state().db->exec_for_test("DROP TABLE settings").ok());
  Reply r = call("save_settings", json{{"settings", {{"maxParallel", 4}}}});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.value.get<std::string>().starts_with("database error: no such table")) << r.value;
  EXPECT_EQ(limit(), 2u);
  // Loading cannot fail: the defaults stand in.
  EXPECT_EQ(call("get_settings").value.dump(), kDefaults);
}

// A PDF work item that runs until its job is cancelled.
class UntilCancelled : public PdfJob {
 public:
  Status<std::string> run(const Progress&, const std::atomic<bool>& cancel) override {
    // Polls the cancel flag every 5 ms for at most 6000 rounds, about 30 seconds, before giving
    // up.
    for (int i = 0; i < 6000 && !cancel; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Out of patience without a cancel: a failure, so the test sees that none arrived.
    if (!cancel) return Err{std::string("no cancel arrived")};
    return Err{std::string("cancelled")};
  }
};

TEST_F(CommandsTest, CancelAndDeleteReachQueuedAndRunningJobs) {
  // A limit of 1 keeps the second job waiting in the queue while the first one runs.
  ASSERT_TRUE(call("save_settings", json{{"settings", {{"maxParallel", 1}}}}).ok);
  auto enqueue = [&](const std::string& name) {
    JobSpec spec{std::nullopt, "/in/" + name, name, "pdf", JobOutputs{tmp_ / (name + ".out")},
                 std::make_unique<UntilCancelled>(), json::object()};
    auto id = enqueue_job(app(), std::move(spec));
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : std::string();
  };
  // Waits for the done event carrying this id, then reads the status it reported; an empty string
  // means none came.
  auto done_status = [&](const std::string& id) {
    EXPECT_TRUE(shell_.wait_until([&](const auto& events) {
      for (const auto& e : events)
        if (e.name == kEventDone && e.json()["id"] == id) return true;
      return false;
    })) << id;
    for (const auto& e : shell_.events_named(kEventDone))
      if (e.json()["id"] == id) return e.json()["status"].get<std::string>();
    return std::string();
  };
  std::string running = enqueue("running");
  // The first status event shows the first job has started, so the next one is certain to queue
  // behind it.
  ASSERT_TRUE(shell_.wait_for_count(kEventStatus, 1));
  std::string queued = enqueue("queued");

  // The queued job ends cancelled without ever running; a second request finds nothing.
  EXPECT_EQ(call("cancel_job", json{{"id", queued}}).value, true);
  EXPECT_EQ(done_status(queued), "cancelled");
  // The cancelled job has already left the queue, so a second cancel finds nothing and replies
  // false.
  EXPECT_EQ(call("cancel_job", json{{"id", queued}}).value, false);
  // Still one status event: the cancelled queued job never started.
  EXPECT_EQ(shell_.events_named(kEventStatus).size(), 1u);

  // clear_finished keeps the running job; delete_job removes its row at once and stops it.
  ASSERT_TRUE(call("clear_finished").ok);
  // The cancelled queued job was cleared; only the running one is left.
  auto listed = call("list_jobs").value;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], running);
  EXPECT_TRUE(call("delete_job", json{{"id", running}}).value.is_null());
  // The row is gone before the runner has reacted to the cancel.
  EXPECT_EQ(call("list_jobs").value.dump(), "[]");
  EXPECT_EQ(done_status(running), "cancelled");
  // The runner's final update after cancelling does not bring the deleted row back.
  EXPECT_EQ(call("list_jobs").value.dump(), "[]");
}

TEST_F(CommandsTest, CapabilitiesListTargetsHeightsAndHevc) {
  // An empty bytes payload is accepted because capabilities takes no arguments.
  Reply r = call("capabilities", std::vector<uint8_t>{});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value["targets"].size(), 11u);
  EXPECT_EQ(r.value["targets"][6].dump(), R"j({"id":"m4a","ext":"m4a","kind":"audio","label":"M4A (AAC)"})j");
  EXPECT_EQ(r.value["heights"].dump(), "[240,360,480,720,1080,1440,2160]");
  // HEVC encoding is reported as unavailable in this setup.
  EXPECT_EQ(r.value["hevc"], false);
}

}  // namespace
}  // namespace tarvolin
