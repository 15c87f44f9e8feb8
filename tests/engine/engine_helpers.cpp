#include "engine/engine_helpers.h"

#include <signal.h>

#include <fstream>
#include <thread>

namespace tarvolin::testing {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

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
    in.ignore(4096, '\n');
  }
  return -1;
}

}  // namespace tarvolin::testing
