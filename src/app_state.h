#pragma once
// AppState: the one value through which every command reaches the database, the job queue and
// the executable's folder. Registered with the shell's state store by setup; never replaced.

#include <filesystem>
#include <memory>

#include "database.h"
#include "platform/folder_lock.h"

namespace tarvolin {

class JobQueue;

struct AppState {
  std::unique_ptr<Database> db;
  std::shared_ptr<JobQueue> job_queue;
  std::filesystem::path exe_dir;
  // Held for the life of the process: tells a later start that this one's jobs are alive.
  FolderLock folder_lock;
};

}  // namespace tarvolin
