#include "database.h"

#include <gtest/gtest.h>
#include <map>
#include <sqlite3.h>

#include "support/test_support.h"

namespace tarvolin {
namespace {

using testing::TempDir;

// A second, plain connection to the same file: to prepare files and to look behind the wrapper.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    // Waits up to 5000 ms on a lock held by the wrapper's connection instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    // Failures are recorded as test failures, not returned; sqlite3_exec's error text must be
    // freed with sqlite3_free.
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
    sqlite3_free(message);
  }
  // The first column of the first row as text ("" when there is no row).
  std::string query(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    std::string out;
    // A missing row and a NULL first column both leave out empty.
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Returns null after recording a failed expectation, so callers check the pointer before use.
std::unique_ptr<Database> open_ok(const std::filesystem::path& folder) {
  auto db = open_database(folder);
  EXPECT_TRUE(db.ok()) << (db.ok() ? "" : db.error().display());
  return db.ok() ? std::move(*db) : nullptr;
}

// The job's input becomes "/in/<id>.mov", its name "<id>.mov" and its target mp4. An ASSERT inside
// this void helper ends only the helper, not the test.
void insert(Database& db, const std::string& id, int64_t created_at, const std::string& request = "{}") {
  auto r = db.insert_job(id, "/in/" + id + ".mov", id + ".mov", "mp4", request, created_at);
  ASSERT_TRUE(r.ok()) << r.error().display();
}

// Lists with the limit of 300 and yields an empty vector on error after recording the failure.
std::vector<Job> list(Database& db) {
  auto jobs = db.list_jobs(300);
  EXPECT_TRUE(jobs.ok()) << (jobs.ok() ? "" : jobs.error().display());
  return jobs.ok() ? std::move(*jobs) : std::vector<Job>{};
}

TEST(Database, NewFileGetsSchemaVersionOneAndWal) {
  TempDir dir;
  auto db = open_ok(dir.path());
  ASSERT_TRUE(db);
  RawDb raw(dir / "tarvolin.db");
  EXPECT_EQ(raw.query("PRAGMA user_version"), "1");
  EXPECT_EQ(raw.query("PRAGMA journal_mode"), "wal");
  // The -wal file exists while the wrapper's connection is still open.
  EXPECT_TRUE(std::filesystem::exists(dir / "tarvolin.db-wal"));
  EXPECT_EQ(raw.query("SELECT group_concat(name, ',') FROM pragma_table_info('jobs')"),
            "id,input,name,target,request,status,output,error,size_bytes,created_at");
  // sql IS NOT NULL leaves out SQLite's automatic indexes, such as the one behind the primary key,
  // so only the explicit index is found.
  EXPECT_EQ(raw.query("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'jobs' "
                      "AND sql IS NOT NULL"),
            "idx_jobs_created");
  EXPECT_EQ(raw.query("SELECT group_concat(name, ',') FROM pragma_table_info('settings')"), "key,value");
}

TEST(Database, ReopeningRunsNoSchemaStatement) {
  TempDir dir;
  open_ok(dir.path());
  // Dropped behind the wrapper's back: a second schema run would bring it back.
  RawDb(dir / "tarvolin.db").exec("DROP INDEX idx_jobs_created");
  // The index staying gone shows that a file already at version 1 gets no schema statement on
  // reopening.
  ASSERT_TRUE(open_ok(dir.path()));
  EXPECT_EQ(RawDb(dir / "tarvolin.db").query("SELECT count(*) FROM sqlite_master WHERE type = 'index' "
                                             "AND name = 'idx_jobs_created'"),
            "0");
}

// A file with a higher user_version keeps its version and gets no settings table, so settings
// reads fail, while the jobs table is still used.
TEST(Database, HigherUserVersionIsUsedUnchanged) {
  TempDir dir;
  {
    RawDb raw(dir / "tarvolin.db");
    raw.exec("CREATE TABLE jobs (id TEXT PRIMARY KEY, input TEXT NOT NULL, name TEXT NOT NULL, "
             "target TEXT NOT NULL, request TEXT NOT NULL DEFAULT '{}', status TEXT NOT NULL, "
             "output TEXT, error TEXT, size_bytes INTEGER, created_at INTEGER NOT NULL);"
             "PRAGMA user_version = 2;");
  }
  auto db = open_ok(dir.path());
  ASSERT_TRUE(db);
  RawDb raw(dir / "tarvolin.db");
  EXPECT_EQ(raw.query("PRAGMA user_version"), "2");
  EXPECT_EQ(raw.query("SELECT count(*) FROM sqlite_master WHERE name = 'settings'"), "0");
  auto setting = db->read_setting("app.settings");
  ASSERT_FALSE(setting.ok());
  EXPECT_EQ(setting.error().display(), "database error: no such table: settings");
}

// The start reset of active jobs runs even for a higher version. Without a jobs table it fails,
// and so does the whole open.
TEST(Database, HigherUserVersionWithoutJobsTableFailsTheReset) {
  TempDir dir;
  RawDb(dir / "tarvolin.db").exec("PRAGMA user_version = 2");
  auto db = open_database(dir.path());
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().display(), "database error: no such table: jobs");
}

TEST(Database, OpenFailuresAreDatabaseErrors) {
  TempDir dir;
  std::filesystem::create_directory(dir / "garbage");
  // A file of 4096 'x' bytes has no SQLite header.
  testing::write_file(dir / "garbage" / "tarvolin.db", std::string(4096, 'x'));
  struct Case {
    std::filesystem::path folder;
    std::string display;
  } cases[] = {
      {dir / "missing", "database error: unable to open database file"},
      {dir / "garbage", "database error: file is not a database"},
      {dir / "bad\xff", "database error: path is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto db = open_database(c.folder);
    ASSERT_FALSE(db.ok()) << c.folder;
    EXPECT_EQ(db.error().display(), c.display) << c.folder;
  }
}

// Reopening marks queued and running jobs cancelled and leaves done and failed jobs as they were.
TEST(Database, StartResetCancelsActiveJobsAndKeepsTheirValues) {
  TempDir dir;
  {
    auto db = open_ok(dir.path());
    for (const char* id : {"q", "r", "d", "f"}) insert(*db, id, 100);
    ASSERT_TRUE(db->set_job_status("r", JobStatus::Running).ok());
    ASSERT_TRUE(db->finish_job({"d", "done", "/out/d.mp4", std::nullopt, 1234}).ok());
    ASSERT_TRUE(db->finish_job({"f", "failed", std::nullopt, "boom", std::nullopt}).ok());
    // Values an interrupted job would not normally carry, to show the reset leaves them alone.
    ASSERT_TRUE(db->exec_for_test("UPDATE jobs SET output = 'o', error = 'e', size_bytes = 7 "
                                  "WHERE id = 'r'")
                    .ok());
  }
  auto db = open_ok(dir.path());
  std::map<std::string, Job> by_id;
  for (auto& job : list(*db)) by_id[job.id] = job;
  ASSERT_EQ(by_id.size(), 4u);
  EXPECT_EQ(by_id["q"].status, "cancelled");
  EXPECT_EQ(by_id["q"].output, std::nullopt);
  EXPECT_EQ(by_id["r"].status, "cancelled");
  // The reset changes only the status; output, error and size_bytes of the interrupted job stay.
  EXPECT_EQ(by_id["r"].output, "o");
  EXPECT_EQ(by_id["r"].error, "e");
  EXPECT_EQ(by_id["r"].size_bytes, 7u);
  EXPECT_EQ(by_id["d"].status, "done");
  EXPECT_EQ(by_id["d"].output, "/out/d.mp4");
  EXPECT_EQ(by_id["d"].size_bytes, 1234u);
  EXPECT_EQ(by_id["f"].status, "failed");
  EXPECT_EQ(by_id["f"].error, "boom");
}

TEST(Database, ListsNewestThreeHundredWithSameSecondTiesLatestFirst) {
  TempDir dir;
  auto db = open_ok(dir.path());
  // One explicit transaction around the inserts, so the 301 rows commit together.
  ASSERT_TRUE(db->exec_for_test("BEGIN").ok());
  // Jobs 0..300 created in seconds 1000 + i / 3: three jobs share each second.
  for (int i = 0; i <= 300; ++i) insert(*db, "job" + std::to_string(i), 1000 + i / 3);
  ASSERT_TRUE(db->exec_for_test("COMMIT").ok());
  auto jobs = list(*db);
  ASSERT_EQ(jobs.size(), 300u);
  EXPECT_EQ(jobs.front().id, "job300");
  EXPECT_EQ(jobs[1].id, "job299");  // second 1099: job297..job299, inserted later first
  EXPECT_EQ(jobs[2].id, "job298");
  EXPECT_EQ(jobs[3].id, "job297");
  EXPECT_EQ(jobs.back().id, "job1");  // job0 (oldest second, first inserted) is left out
  EXPECT_EQ(jobs.back().created_at, 1000);
}

TEST(Database, RequestTextThatIsNotJsonListsAsNull) {
  TempDir dir;
  auto db = open_ok(dir.path());
  struct Case {
    std::string stored;
    nlohmann::json listed;
  } cases[] = {
      {R"({"quality":"high","target":"mp4"})", {{"quality", "high"}, {"target", "mp4"}}},
      {"[1,2]", nlohmann::json::array({1, 2})},
      {"not json", nullptr},
      {"", nullptr},
      {"{\"a\":1} trailing", nullptr},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    insert(*db, "id" + std::to_string(i), 100 - static_cast<int64_t>(i), cases[i].stored);
  auto jobs = list(*db);
  ASSERT_EQ(jobs.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(jobs[i].request, cases[i].listed) << "stored: " << cases[i].stored;
}

// Each corruption gets a fresh folder. Any wrong storage class, or text that is not UTF-8, fails
// the whole list with a Db error instead of dropping the row.
TEST(Database, WrongStorageClassFailsTheWholeList) {
  const char* corruptions[] = {
      "UPDATE jobs SET input = X'41' WHERE id = 'b'",           // blob in a text column
      "UPDATE jobs SET output = X'00' WHERE id = 'b'",          // blob in an optional text column
      "UPDATE jobs SET size_bytes = 'many' WHERE id = 'b'",     // text in an integer column
      "UPDATE jobs SET created_at = 1.5 WHERE id = 'b'",        // real in an integer column
      "UPDATE jobs SET name = CAST(X'FF' AS TEXT) WHERE id = 'b'",  // text that is not UTF-8
  };
  for (const char* sql : corruptions) {
    TempDir dir;
    auto db = open_ok(dir.path());
    insert(*db, "a", 1);
    insert(*db, "b", 2);
    ASSERT_TRUE(db->exec_for_test(sql).ok()) << sql;
    auto jobs = db->list_jobs(300);
    ASSERT_FALSE(jobs.ok()) << sql;
    EXPECT_EQ(jobs.error().kind(), AppError::Kind::Db);
    EXPECT_TRUE(jobs.error().display().starts_with("database error: ")) << jobs.error().display();
  }
}

TEST(Database, FinalUpdateIsListedWithItsValues) {
  TempDir dir;
  auto db = open_ok(dir.path());
  insert(*db, "a", 5);
  ASSERT_TRUE(db->set_job_status("a", JobStatus::Running).ok());
  EXPECT_EQ(list(*db).at(0).status, "running");
  // A size above 32-bit range round-trips unchanged. finish_job sets only status, output, error
  // and size, leaving input, name, target and created_at.
  ASSERT_TRUE(db->finish_job({"a", "done", "/out/a.mp4", std::nullopt, 9'000'000'000ull}).ok());
  Job job = list(*db).at(0);
  EXPECT_EQ(job.status, "done");
  EXPECT_EQ(job.output, "/out/a.mp4");
  EXPECT_EQ(job.error, std::nullopt);
  EXPECT_EQ(job.size_bytes, 9'000'000'000ull);
  EXPECT_EQ(job.input, "/in/a.mov");
  EXPECT_EQ(job.name, "a.mov");
  EXPECT_EQ(job.target, "mp4");
  EXPECT_EQ(job.created_at, 5);
}

// Updates and deletes that match no row succeed and create nothing.
TEST(Database, UpdatesAndDeletesOfMissingRowsSucceed) {
  TempDir dir;
  auto db = open_ok(dir.path());
  EXPECT_TRUE(db->delete_job("nope").ok());
  EXPECT_TRUE(db->set_job_status("nope", JobStatus::Running).ok());
  EXPECT_TRUE(db->finish_job({"nope", "done", "/x", std::nullopt, 1}).ok());
  EXPECT_TRUE(list(*db).empty());
}

TEST(Database, ClearFinishedKeepsActiveJobs) {
  TempDir dir;
  auto db = open_ok(dir.path());
  for (const char* id : {"q", "r", "d", "f", "c"}) insert(*db, id, 1);
  ASSERT_TRUE(db->set_job_status("r", JobStatus::Running).ok());
  ASSERT_TRUE(db->finish_job({"d", "done", "/o", std::nullopt, 1}).ok());
  ASSERT_TRUE(db->finish_job({"f", "failed", std::nullopt, "x", std::nullopt}).ok());
  ASSERT_TRUE(db->finish_job({"c", "cancelled", std::nullopt, std::nullopt, std::nullopt}).ok());
  ASSERT_TRUE(db->clear_finished().ok());
  std::vector<std::string> left;
  for (auto& job : list(*db)) left.push_back(job.id);
  // Both remaining rows share created_at 1, so r, inserted after q, comes first.
  EXPECT_EQ(left, (std::vector<std::string>{"r", "q"}));
  ASSERT_TRUE(db->delete_job("q").ok());
  EXPECT_EQ(list(*db).size(), 1u);
}

TEST(Database, FailedStatementLeavesTheConnectionUsable) {
  TempDir dir;
  auto db = open_ok(dir.path());
  insert(*db, "a", 1);
  auto dup = db->insert_job("a", "i", "n", "t", "{}", 2);
  ASSERT_FALSE(dup.ok());
  // The constraint error keeps SQLite's text after the "database error: " prefix.
  EXPECT_EQ(dup.error().display(), "database error: UNIQUE constraint failed: jobs.id");
  EXPECT_FALSE(db->exec_for_test("SELECT FROM nothing").ok());
  // Later statements still work after a failed insert and a failed prepare.
  insert(*db, "b", 3);
  EXPECT_EQ(list(*db).size(), 2u);
}

TEST(Database, SettingsRowIsReadAndReplaced) {
  TempDir dir;
  auto db = open_ok(dir.path());
  auto missing = db->read_setting("app.settings");
  ASSERT_TRUE(missing.ok());
  // A missing key is a successful read of nullopt, not an error.
  EXPECT_EQ(*missing, std::nullopt);
  ASSERT_TRUE(db->upsert_setting("app.settings", "first").ok());
  ASSERT_TRUE(db->upsert_setting("app.settings", "second").ok());
  auto value = db->read_setting("app.settings");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "second");
  // The second upsert replaced the value, leaving a single row for the key.
  EXPECT_EQ(RawDb(dir / "tarvolin.db").query("SELECT count(*) FROM settings"), "1");
}

}  // namespace
}  // namespace tarvolin
