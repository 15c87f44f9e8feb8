/*
 * Stores jobs and settings in one SQLite file through a single connection that Database guards
 * with mutex_. Every query goes through prepare, which binds a list of Param values by position.
 * It then either passes to run, which steps to the end and drops rows, or to a read loop that maps
 * rows with the column readers and job_from_row. Database::open must run first: it opens the file,
 * turns on WAL and creates the schema on a fresh file. When asked, it also collects the jobs left
 * queued or running, keeps them for take_cut_off_jobs and then marks them cancelled.
 */
#include "database.h"

#include <sqlite3.h>

#include <variant>

#include "utf8.h"

namespace tarvolin {

namespace {

// Applied only when user_version is 0 or less; IF NOT EXISTS keeps it harmless on a file that
// already has the tables. request defaults to an empty JSON object, and output, error and
// size_bytes stay NULL until finish_job sets them.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS jobs (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    input TEXT NOT NULL,\n"
    "    name TEXT NOT NULL,\n"
    "    target TEXT NOT NULL,\n"
    "    request TEXT NOT NULL DEFAULT '{}',\n"
    "    status TEXT NOT NULL,\n"
    "    output TEXT,\n"
    "    error TEXT,\n"
    "    size_bytes INTEGER,\n"
    "    created_at INTEGER NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_jobs_created ON jobs(created_at DESC);\n"
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);";

// The column order here is the order job_from_row reads by index, so the two must change together.
// rowid DESC breaks ties between jobs with the same created_at, newest insertion first.
constexpr const char* kListJobs =
    "SELECT id, input, name, target, request, status, output, error, size_bytes, created_at\n"
    "             FROM jobs ORDER BY created_at DESC, rowid DESC LIMIT ?1";

AppError sqlite_error(sqlite3* db) { return AppError::db(sqlite3_errmsg(db)); }

// A value bound to a statement parameter.
using Param = std::variant<std::nullptr_t, std::string, int64_t>;

// Lets Stmt finalize the statement on every return path, including the error returns inside
// prepare.
struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// Params bind to ?1, ?2, ... by their position in the vector, so their order must match the
// numbers in the SQL; a count mismatch is refused before anything is bound. Stmt owns the
// statement as soon as it exists, so a failed bind finalizes it.
AppResult<Stmt> prepare(sqlite3* db, const char* sql, const std::vector<Param>& params) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return Err{sqlite_error(db)};
  Stmt stmt(raw);
  if (sqlite3_bind_parameter_count(raw) != static_cast<int>(params.size()))
    return Err{AppError::db("wrong number of parameters to query")};
  for (int i = 0; i < static_cast<int>(params.size()); ++i) {
    int rc = SQLITE_OK;
    const Param& p = params[i];
    if (std::holds_alternative<std::nullptr_t>(p)) {
      rc = sqlite3_bind_null(raw, i + 1);
    } else if (auto* s = std::get_if<std::string>(&p)) {
      // SQLITE_TRANSIENT makes SQLite copy the text, so the bound string need not outlive this
      // call; the explicit length binds the whole string, embedded NUL bytes included.
      rc = sqlite3_bind_text(raw, i + 1, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_int64(raw, i + 1, std::get<int64_t>(p));
    }
    if (rc != SQLITE_OK) return Err{sqlite_error(db)};
  }
  return stmt;
}

// Steps a statement to its end, ignoring rows.
AppResult<Unit> run(sqlite3* db, const char* sql, const std::vector<Param>& params = {}) {
  auto stmt = prepare(db, sql, params);
  if (!stmt) return Err{std::move(stmt).error()};
  int rc;
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
  }
  // Anything but SQLITE_DONE after the last row is an error, for example SQLITE_BUSY once the busy
  // timeout has run out.
  if (rc != SQLITE_DONE) return Err{sqlite_error(db)};
  return ok_unit;
}

// Maps an empty optional to SQL NULL, as the output and error columns need.
Param text_or_null(const std::optional<std::string>& s) {
  if (s) return *s;
  return nullptr;
}

// Column readers that insist on the column's storage class, as the row mapping requires.
AppResult<std::string> column_text(sqlite3_stmt* s, int col) {
  // A NULL or numeric value in a text column is an error here rather than being converted;
  // column_opt_text checks for NULL first where NULL is allowed.
  if (sqlite3_column_type(s, col) != SQLITE_TEXT)
    return Err{AppError::db("Invalid column type at index: " + std::to_string(col) +
                            ", name: " + sqlite3_column_name(s, col))};
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  // The byte count is read after the text pointer and used as the length, so the copy keeps the
  // stored size rather than stopping at the first NUL byte.
  std::string text(p ? p : "", sqlite3_column_bytes(s, col));
  if (!is_valid_utf8(text))
    return Err{AppError::db("invalid UTF-8 in column " + std::string(sqlite3_column_name(s, col)))};
  return text;
}

AppResult<std::optional<std::string>> column_opt_text(sqlite3_stmt* s, int col) {
  if (sqlite3_column_type(s, col) == SQLITE_NULL) return std::optional<std::string>();
  auto t = column_text(s, col);
  if (!t) return Err{std::move(t).error()};
  return std::optional<std::string>(std::move(*t));
}

AppResult<int64_t> column_int(sqlite3_stmt* s, int col) {
  if (sqlite3_column_type(s, col) != SQLITE_INTEGER)
    return Err{AppError::db("Invalid column type at index: " + std::to_string(col) +
                            ", name: " + sqlite3_column_name(s, col))};
  return static_cast<int64_t>(sqlite3_column_int64(s, col));
}

// Reads the ten columns of kListJobs by index. A request that is not valid JSON becomes a JSON
// null instead of failing the row. A wrong storage class or bad UTF-8 in any other column fails
// the row, and list_jobs fails with it.
AppResult<Job> job_from_row(sqlite3_stmt* s) {
  Job job;
  std::string request_text;
  std::string* texts[] = {&job.id, &job.input, &job.name, &job.target, &request_text, &job.status};
  // The first six columns are NOT NULL text in the schema; they are read into the fields in this
  // array's order.
  for (int col = 0; col < 6; ++col) {
    auto t = column_text(s, col);
    if (!t) return Err{std::move(t).error()};
    *texts[col] = std::move(*t);
  }
  job.request = nlohmann::json::parse(request_text, nullptr, false);
  if (job.request.is_discarded()) job.request = nullptr;
  auto output = column_opt_text(s, 6);
  if (!output) return Err{std::move(output).error()};
  job.output = std::move(*output);
  auto error = column_opt_text(s, 7);
  if (!error) return Err{std::move(error).error()};
  job.error = std::move(*error);
  // A NULL size leaves size_bytes unset; a stored value is cast back to unsigned, undoing the
  // signed cast in finish_job.
  if (sqlite3_column_type(s, 8) != SQLITE_NULL) {
    auto size = column_int(s, 8);
    if (!size) return Err{std::move(size).error()};
    job.size_bytes = static_cast<uint64_t>(*size);
  }
  auto created = column_int(s, 9);
  if (!created) return Err{std::move(created).error()};
  job.created_at = *created;
  return job;
}

// The jobs that were queued or running when the program last ended; rows that cannot be read
// are passed over.
std::vector<CutOffJob> read_cut_off_jobs(sqlite3* h) {
  std::vector<CutOffJob> jobs;
  auto stmt = prepare(h, "SELECT id, input FROM jobs WHERE status IN ('queued', 'running')", {});
  if (!stmt) return jobs;
  // A prepare failure or a step error just ends the list early. A row whose id or input is not
  // valid text is skipped, so the result can be shorter than the set of rows the later UPDATE
  // cancels.
  while (sqlite3_step(stmt->get()) == SQLITE_ROW) {
    auto id = column_text(stmt->get(), 0);
    auto input = column_text(stmt->get(), 1);
    if (id && input) jobs.push_back(CutOffJob{std::move(*id), std::move(*input)});
  }
  return jobs;
}

}  // namespace

// Swaps in an empty vector, so a second call returns nothing.
std::vector<CutOffJob> Database::take_cut_off_jobs() {
  std::lock_guard lock(mutex_);
  return std::exchange(cut_off_, {});
}

AppResult<std::unique_ptr<Database>> open_database(const std::filesystem::path& folder,
                                                   bool reset_interrupted) {
  return Database::open(folder, reset_interrupted);
}

AppResult<std::unique_ptr<Database>> Database::open(const std::filesystem::path& folder,
                                                    bool reset_interrupted) {
  // For example, folder /data/app gives /data/app/tarvolin.db.
  std::string path = (folder / "tarvolin.db").string();
  // c_str() would cut the name at a NUL and name a different file, and sqlite3_open_v2 expects a
  // UTF-8 name, so both cases are refused before opening.
  if (path.find('\0') != std::string::npos) return Err{AppError::db("path contains a NUL character")};
  if (!is_valid_utf8(path)) return Err{AppError::db("path is not valid UTF-8")};
  sqlite3* raw = nullptr;
  // NOMUTEX drops SQLite's own per-connection locking and mutex_ takes its place, so nothing may
  // use db_ without holding it. EXRESCODE makes failures report extended result codes.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
              SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // The handle owns itself from here: closing it on any failure below.
  std::unique_ptr<Database> db(new Database(raw));
  // A failed open can still return a handle that carries the error message; db already owns that
  // handle and will close it. Only when no handle came back is the text for the bare code used.
  if (rc != SQLITE_OK) {
    if (!raw) return Err{AppError::db(sqlite3_errstr(rc))};
    return Err{sqlite_error(raw)};
  }
  sqlite3* h = db->db_;
  // Waits up to 5000 ms for a lock held by another connection or process before a statement
  // reports busy.
  if (sqlite3_busy_timeout(h, 5000) != SQLITE_OK) return Err{sqlite_error(h)};
  if (auto r = run(h, "PRAGMA journal_mode = WAL;"); !r) return Err{std::move(r).error()};

  auto version_stmt = prepare(h, "PRAGMA user_version", {});
  if (!version_stmt) return Err{std::move(version_stmt).error()};
  int step = sqlite3_step(version_stmt->get());
  if (step != SQLITE_ROW) {
    if (step == SQLITE_DONE) return Err{AppError::db("Query returned no rows")};
    return Err{sqlite_error(h)};
  }
  // user_version reads 0 in a newly created file; this value decides whether the schema is
  // created.
  int64_t version = sqlite3_column_int64(version_stmt->get(), 0);
  version_stmt->reset();

  if (version <= 0) {
    char* message = nullptr;
    // sqlite3_exec runs all the statements in kSchema in one call, while prepare compiles only the
    // first statement of its SQL.
    if (sqlite3_exec(h, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : sqlite3_errmsg(h);
      sqlite3_free(message);
      return Err{AppError::db(text)};
    }
    // With the version at 1, later opens skip the schema step.
    if (auto r = run(h, "PRAGMA user_version = 1"); !r) return Err{std::move(r).error()};
  }
  // Without the reset nothing is read, so take_cut_off_jobs returns an empty list.
  if (!reset_interrupted) return db;
  // Read before the reset marks them: their temporaries are removed once the settings are
  // known (setup). A failure here leaves the reset below to report.
  db->cut_off_ = read_cut_off_jobs(h);
  // Only the statuses queued and running change; jobs in any other status keep it.
  if (auto r = run(h, "UPDATE jobs SET status = 'cancelled' WHERE status IN ('queued', 'running')"); !r)
    return Err{std::move(r).error()};
  return db;
}

// Runs even when opening failed, because db is built before the result is checked;
// sqlite3_close_v2 on a null handle does nothing.
Database::~Database() { sqlite3_close_v2(db_); }

AppResult<Unit> Database::insert_job(const std::string& id, const std::string& input,
                                     const std::string& name, const std::string& target,
                                     const std::string& request_json, int64_t created_at) {
  std::lock_guard lock(mutex_);
  // The status starts as queued in the SQL itself; created_at is bound as an integer, which
  // list_jobs later requires when it reads the row.
  return run(db_,
             "INSERT INTO jobs (id, input, name, target, request, status, created_at) VALUES (?1, "
             "?2, ?3, ?4, ?5, 'queued', ?6)",
             {id, input, name, target, request_json, created_at});
}

AppResult<Unit> Database::set_job_status(const std::string& id, JobStatus status) {
  std::lock_guard lock(mutex_);
  return run(db_, "UPDATE jobs SET status = ?2 WHERE id = ?1",
             {id, std::string(job_status_text(status))});
}

// A missing size is bound as NULL, and a present one is cast to signed 64 bits because SQLite
// stores signed integers. The Param is built before the lock is taken.
AppResult<Unit> Database::finish_job(const JobDoneEvent& done) {
  Param size = nullptr;
  if (done.size_bytes) size = static_cast<int64_t>(*done.size_bytes);
  std::lock_guard lock(mutex_);
  return run(db_, "UPDATE jobs SET status = ?2, output = ?3, error = ?4, size_bytes = ?5 WHERE id = ?1",
             {done.id, done.status, text_or_null(done.output), text_or_null(done.error), size});
}

// limit fills LIMIT ?1, and a negative limit sets no upper bound in SQLite. Any unreadable row
// fails the whole call rather than being skipped.
AppResult<std::vector<Job>> Database::list_jobs(int64_t limit) {
  std::lock_guard lock(mutex_);
  auto stmt = prepare(db_, kListJobs, {limit});
  if (!stmt) return Err{std::move(stmt).error()};
  std::vector<Job> jobs;
  int rc;
  while ((rc = sqlite3_step(stmt->get())) == SQLITE_ROW) {
    auto job = job_from_row(stmt->get());
    if (!job) return Err{std::move(job).error()};
    jobs.push_back(std::move(*job));
  }
  if (rc != SQLITE_DONE) return Err{sqlite_error(db_)};
  return jobs;
}

AppResult<Unit> Database::delete_job(const std::string& id) {
  std::lock_guard lock(mutex_);
  return run(db_, "DELETE FROM jobs WHERE id = ?1", {id});
}

// Cancelled jobs count as finished here and are removed too.
AppResult<Unit> Database::clear_finished() {
  std::lock_guard lock(mutex_);
  return run(db_, "DELETE FROM jobs WHERE status NOT IN ('queued', 'running')");
}

AppResult<std::optional<std::string>> Database::read_setting(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto stmt = prepare(db_, "SELECT value FROM settings WHERE key = ?1", {key});
  if (!stmt) return Err{std::move(stmt).error()};
  int rc = sqlite3_step(stmt->get());
  // No row means the key was never set; key is the primary key, so at most one row comes back.
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return Err{sqlite_error(db_)};
  auto text = column_text(stmt->get(), 0);
  if (!text) return Err{std::move(text).error()};
  return std::optional<std::string>(std::move(*text));
}

AppResult<Unit> Database::upsert_setting(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  // excluded.value is the value this INSERT tried to add, so an existing key is overwritten
  // instead of failing on the primary key.
  return run(db_,
             "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET "
             "value = excluded.value",
             {key, value});
}

AppResult<Unit> Database::exec_for_test(const std::string& sql) {
  std::lock_guard lock(mutex_);
  char* message = nullptr;
  // sqlite3_exec runs each statement in sql in turn and stops at the first error; the message it
  // allocates is freed with sqlite3_free.
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return Err{AppError::db(text)};
  }
  return ok_unit;
}

}  // namespace tarvolin
