#include "setup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "job_files.h"
#include "job_queue.h"
#include "runtime/runtime.h"
#include "settings.h"
#include "support/recording_shell.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kId = "app.tarvolin.desktop";

// Runs setup against a real data folder under a temporary root.
class SetupTest : public ::testing::Test {
 protected:
  SetupEnv env(fs::path root, fs::path exe = "/opt/tarvolin/tarvolin") {
    SetupEnv e;
    e.app_data_root = [root]() -> Result<fs::path, ShellError> { return root; };
    e.identifier = kId;
    e.current_exe = [exe]() -> Result<fs::path, int> { return exe; };
    return e;
  }
  Status<std::string> run_setup(testing::RecordingShell& shell, const SetupEnv& e) {
    return setup(App{&shell, &runtime_}, e);
  }
  fs::path folder() const { return tmp_.path() / kId; }

  // Reads one integer with a separate connection, as another program would see the file.
  int64_t query_int(const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((folder() / "tarvolin.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    int64_t value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
  }

  testing::TempDir tmp_;
  Runtime runtime_{1, 1};
};

TEST_F(SetupTest, FirstStartCreatesFolderAndDatabaseAndRegistersState) {
  testing::RecordingShell shell;
  auto ok = run_setup(shell, env(tmp_.path() / "deeper" / "root"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_TRUE(fs::is_regular_file(tmp_.path() / "deeper" / "root" / kId / "tarvolin.db"));
  auto state = shell.state().get<AppState>();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->exe_dir, fs::path("/opt/tarvolin"));
  EXPECT_EQ(state->job_queue->limiter->limit.load(), 2u);
  ASSERT_TRUE(state->db->list_jobs(300).ok());
}

TEST_F(SetupTest, SecondStartKeepsSchemaAndCancelsInterruptedJobs) {
  {
    testing::RecordingShell shell;
    ASSERT_TRUE(run_setup(shell, env(tmp_.path())).ok());
    EXPECT_EQ(query_int("PRAGMA user_version"), 1);
    auto& db = *shell.state().get<AppState>()->db;
    int64_t t = 1700000000;
    for (const char* status : {"queued", "running", "done"}) {
      ASSERT_TRUE(db.insert_job(status, "/in.mp4", "in.mp4", "mp4", "{}", t++).ok());
      ASSERT_TRUE(db.exec_for_test(std::string("UPDATE jobs SET status = '") + status +
                                   "' WHERE id = '" + status + "'").ok());
    }
    // A marker the schema batch would not recreate: proof that it does not run again.
    ASSERT_TRUE(db.exec_for_test("CREATE TABLE marker (x)").ok());
  }
  testing::RecordingShell shell;
  ASSERT_TRUE(run_setup(shell, env(tmp_.path())).ok());
  auto jobs = shell.state().get<AppState>()->db->list_jobs(300);
  ASSERT_TRUE(jobs.ok());
  std::map<std::string, std::string> status;
  for (const auto& j : *jobs) status[j.id] = j.status;
  EXPECT_EQ(status, (std::map<std::string, std::string>{
                        {"queued", "cancelled"}, {"running", "cancelled"}, {"done", "done"}}));
  EXPECT_EQ(query_int("SELECT count(*) FROM sqlite_master WHERE name = 'marker'"), 1);
  EXPECT_EQ(query_int("PRAGMA user_version"), 1);
}

// Jobs cut off by the end of the program leave their temporaries beside their input or in the
// output folder; the next start removes those, and only those.
TEST_F(SetupTest, CutOffJobsLoseTheirTemporariesAndNothingElse) {
  testing::TempDir inputs, out;
  auto temporary = [](const std::string& job) { return staged_prefix(job) + "0123abcd.pdf"; };
  {
    testing::RecordingShell shell;
    ASSERT_TRUE(run_setup(shell, env(tmp_.path())).ok());
    auto& db = *shell.state().get<AppState>()->db;
    ASSERT_TRUE(db.upsert_setting(kSettingsKey, "{\"outputDir\":\"" + out.path().string() + "\"}"));
    const std::string input = (inputs / "a.pdf").string();
    for (const char* id : {"queued", "running", "done"}) {
      ASSERT_TRUE(db.insert_job(id, input, "a.pdf", "pdf", "{}", 1).ok());
      ASSERT_TRUE(db.exec_for_test(std::string("UPDATE jobs SET status = '") + id +
                                   "' WHERE id = '" + id + "'").ok());
    }
  }
  const std::vector<fs::path> gone = {inputs / temporary("queued"), out / temporary("running"),
                                      inputs / temporary("running")};
  const std::vector<fs::path> kept = {
      inputs / temporary("done"),                  // a job that ended: not cut off
      out / temporary("another program's job"),  // not a job of this database
      inputs / "a.pdf", out / "a rotated.pdf",      // finished files
  };
  for (const auto& path : gone) testing::write_file(path, "partial");
  for (const auto& path : kept) testing::write_file(path, "x");
  fs::create_symlink(inputs / "a.pdf", out / temporary("queued"));  // a link is never ours
  // The running job's writer killed while an empty placeholder held its output's name, as on a
  // file system that can reserve a name no other way: its claim and temporary name that job.
  ASSERT_TRUE(testing::kill_writer_at_its_placeholder(out / "a.mp3", staged_prefix("running"),
                                                      "partial"));

  testing::RecordingShell shell;
  ASSERT_TRUE(run_setup(shell, env(tmp_.path())).ok());
  for (const auto& path : gone) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_symlink(out / temporary("queued")));
  EXPECT_FALSE(fs::exists(out / "a.mp3"));
  for (const auto& entry : fs::directory_iterator(out.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(staged_prefix("running")))
        << entry.path();
}

// A second start on the folder while the first process still runs (a second window, a tool call)
// leaves the first one's jobs and their temporaries alone; once no process holds the folder,
// the next start resets and cleans them as left behind.
TEST_F(SetupTest, ASecondStartLeavesALiveProcesssJobsAlone) {
  testing::TempDir inputs;
  const fs::path temporary = inputs / (staged_prefix("running") + "0123abcd.mp4");
  auto first = std::make_unique<testing::RecordingShell>();
  ASSERT_TRUE(run_setup(*first, env(tmp_.path())).ok());
  auto& db = *first->state().get<AppState>()->db;
  ASSERT_TRUE(db.insert_job("running", (inputs / "a.mp4").string(), "a.mp4", "mp4", "{}", 1).ok());
  ASSERT_TRUE(db.set_job_status("running", JobStatus::Running).ok());
  testing::write_file(temporary, "being written");

  for (int start = 1; start <= 2; ++start) {
    testing::RecordingShell second;
    ASSERT_TRUE(run_setup(second, env(tmp_.path())).ok());
    EXPECT_EQ(query_int("SELECT count(*) FROM jobs WHERE status = 'running'"), 1) << start;
    EXPECT_TRUE(fs::exists(temporary)) << start;
  }
  first.reset();  // the first process ends without finishing its job, as a crash would

  testing::RecordingShell next;
  ASSERT_TRUE(run_setup(next, env(tmp_.path())).ok());
  EXPECT_EQ(query_int("SELECT count(*) FROM jobs WHERE status = 'cancelled'"), 1);
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(SetupTest, LimiterFollowsStoredMaxParallel) {
  struct Case {
    const char* stored;
    size_t limit;
  } cases[] = {
      {R"({"maxParallel":3})", 3},
      {R"({"maxParallel":0})", 1},
      {R"({"maxParallel":"3"})", 2},  // unreadable: the defaults
      {"not json", 2},
  };
  for (const auto& c : cases) {
    testing::TempDir root;
    {
      testing::RecordingShell shell;
      ASSERT_TRUE(run_setup(shell, env(root.path())).ok());
      ASSERT_TRUE(shell.state().get<AppState>()->db->upsert_setting(kSettingsKey, c.stored).ok());
    }
    testing::RecordingShell shell;
    ASSERT_TRUE(run_setup(shell, env(root.path())).ok());
    EXPECT_EQ(shell.state().get<AppState>()->job_queue->limiter->limit.load(), c.limit) << c.stored;
  }
}

TEST_F(SetupTest, SecondSetupKeepsTheFirstState) {
  testing::RecordingShell shell;
  ASSERT_TRUE(run_setup(shell, env(tmp_.path())).ok());
  auto first = shell.state().get<AppState>();
  ASSERT_TRUE(run_setup(shell, env(tmp_.path(), "/elsewhere/tarvolin")).ok());
  EXPECT_EQ(shell.state().get<AppState>(), first);
  EXPECT_EQ(first->exe_dir, fs::path("/opt/tarvolin"));
}

TEST_F(SetupTest, FailuresCarryTheirOwnTexts) {
  testing::write_file(tmp_ / "plain-file", "x");
  fs::create_directories(tmp_ / "d");
  testing::write_file(tmp_ / "d" / kId, "x");
  SetupEnv unknown = env(tmp_.path());
  unknown.app_data_root = []() -> Result<fs::path, ShellError> {
    return Err{ShellError{"unknown path"}};
  };
  SetupEnv blocked = env(tmp_ / "plain-file");
  SetupEnv no_exe = env(tmp_ / "a");
  no_exe.current_exe = []() -> Result<fs::path, int> { return Err{ENOENT}; };
  struct Case {
    const char* name;
    SetupEnv env;
    std::string display;
  } cases[] = {
      {"unknown root", unknown, "unknown path"},
      {"folder under a file", blocked, "Not a directory (os error 20)"},
      {"folder is a file", env(tmp_ / "d"), "Not a directory (os error 20)"},
      {"no executable path", no_exe, "file error: No such file or directory (os error 2)"},
      {"root as executable", env(tmp_ / "b", "/"), "cannot locate app folder"},
      {"bare executable name", env(tmp_ / "c", "tarvolin"), "cannot locate app folder"},
  };
  for (const auto& c : cases) {
    testing::RecordingShell shell;
    auto result = run_setup(shell, c.env);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.display) << c.name;
    EXPECT_FALSE(shell.state().get<AppState>()) << c.name;
  }
  EXPECT_EQ(setup_failure_message("cannot locate app folder"),
            "Failed to setup app: error encountered during setup hook: cannot locate app folder");
}

}  // namespace
}  // namespace tarvolin
