/*
 * Engine test helpers. eventually polls a condition every 2 ms until a deadline. process_exists
 * probes a process id with signal 0. thread_count reads this process's thread count from
 * /proc/self/status. The file helpers make a job file and list staged temporaries.
 */
#include "engine/engine_helpers.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace tarvolin::testing {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // The deadline is looked at only after a failed check, so the condition is tested at least
    // once even with a zero timeout.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Signal 0 sends nothing. Any error other than ESRCH, such as EPERM, still means the process
// exists.
bool process_exists(int pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

int thread_count() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "Threads:") {
      int n = 0;
      in >> n;
      return n;
    }
    // Skips the rest of a line whose key is not "Threads:". If that key never appears, -1 is
    // returned.
    in.ignore(4096, '\n');
  }
  return -1;
}

void write_made_file(JobFiles& files, const std::filesystem::path& path, std::string_view text) {
  auto file = files.create(path);
  // ASSERT_* returns only from this void helper, so the calling test goes on after a failure.
  ASSERT_TRUE(file) << path;
  ASSERT_TRUE(file->file().write_all(text.data(), text.size()));
  ASSERT_TRUE(files.commit(*file)) << path;
}

std::vector<std::string> temporaries_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(kStagedMarker)) names.push_back(name);
  }
  return names;
}

}  // namespace tarvolin::testing
