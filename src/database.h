#pragma once
// The job and settings database: one SQLite connection behind one lock. Every statement the
// program runs is here; the lock is held for exactly one statement and never across a wait.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_error.h"
#include "job.h"

struct sqlite3;

namespace tarvolin {

// A job that was still queued or running when the program last ended.
struct CutOffJob {
  std::string id;
  std::string input;
};

class Database {
 public:
  // Opens or creates "tarvolin.db" in `folder`, switches to WAL, creates the schema when the user
  // version is 0 or less, and marks jobs left queued or running as cancelled, unless
  // `reset_interrupted` is false: another live process may be running those.
  static AppResult<std::unique_ptr<Database>> open(const std::filesystem::path& folder,
                                                   bool reset_interrupted = true);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Records a new job as "queued".
  AppResult<Unit> insert_job(const std::string& id, const std::string& input, const std::string& name,
                             const std::string& target, const std::string& request_json,
                             int64_t created_at);
  // Sets a job's status (used when it starts running).
  AppResult<Unit> set_job_status(const std::string& id, JobStatus status);
  // The final update of a job.
  AppResult<Unit> finish_job(const JobDoneEvent& done);
  // The newest `limit` jobs, newest first; same-second ties newest insertion first.
  AppResult<std::vector<Job>> list_jobs(int64_t limit);
  AppResult<Unit> delete_job(const std::string& id);
  // Removes every job that is neither queued nor running.
  AppResult<Unit> clear_finished();

  AppResult<std::optional<std::string>> read_setting(const std::string& key);
  AppResult<Unit> upsert_setting(const std::string& key, const std::string& value);

  // Runs `sql` under the lock; for tests and tools only.
  AppResult<Unit> exec_for_test(const std::string& sql);

  // The jobs the reset at opening marked cancelled; handed out once.
  std::vector<CutOffJob> take_cut_off_jobs();

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::mutex mutex_;
  std::vector<CutOffJob> cut_off_;
};

AppResult<std::unique_ptr<Database>> open_database(const std::filesystem::path& folder,
                                                   bool reset_interrupted = true);

}  // namespace tarvolin
