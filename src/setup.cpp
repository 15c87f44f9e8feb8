#include "setup.h"

#include <system_error>

#include "job_files.h"
#include "job_queue.h"
#include "platform/sys_error.h"
#include "settings.h"

namespace tarvolin {

namespace {

// The folder that holds the running executable. A path without a folder part (a root or a
// bare name) has no usable parent.
AppResult<std::filesystem::path> locate_exe_dir(const SetupEnv& env) {
  auto exe = env.current_exe();
  if (!exe) return Err{AppError::io_errno(exe.error())};
  if (!exe->has_relative_path() || exe->parent_path().empty()) {
    return Err{app_error_message("cannot locate app folder")};
  }
  return exe->parent_path();
}

// The temporaries that jobs cut off by the end of the program left: each job wrote beside its
// input or into the output folder, under names that carry its id.
void remove_cut_off_temporaries(Database& db, const Settings& settings) {
  for (const CutOffJob& job : db.take_cut_off_jobs()) {
    remove_job_temporaries(std::filesystem::path(job.input).parent_path(), job.id);
    if (settings.output_dir) remove_job_temporaries(*settings.output_dir, job.id);
  }
}

}  // namespace

Result<std::filesystem::path, ShellError> data_folder(const SetupEnv& env) {
  auto root = env.app_data_root();
  if (!root) return Err{std::move(root).error()};
  return *root / env.identifier;
}

Status<std::string> setup(App app, const SetupEnv& env) {
  auto found = data_folder(env);
  if (!found) return Err{std::move(found).error().message};
  const std::filesystem::path folder = std::move(*found);

  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Err{system_error_text(ec.value())};

  // Jobs left queued or running, and their temporaries, are reset and removed only when no
  // other live process uses the folder: a second window's start must not touch the jobs of
  // the first.
  FolderLock lock = FolderLock::take(folder);
  auto db = open_database(folder, lock.alone());
  if (!db) return Err{db.error().display()};

  const Settings settings = load_settings(**db);
  remove_cut_off_temporaries(**db, settings);
  lock.share();
  auto queue = make_job_queue(std::max<uint32_t>(settings.max_parallel, 1));

  auto exe_dir = locate_exe_dir(env);
  if (!exe_dir) return Err{exe_dir.error().display()};

  auto state = std::make_shared<AppState>();
  state->db = std::move(*db);
  state->job_queue = std::move(queue);
  state->exe_dir = std::move(*exe_dir);
  state->folder_lock = std::move(lock);
  // The store keeps the first AppState; a second one is dropped here with its connection.
  app.shell->state().manage(std::move(state));
  return ok_unit;
}

std::string setup_failure_message(const std::string& display) {
  return "Failed to setup app: error encountered during setup hook: " + display;
}

}  // namespace tarvolin
