#include "shell/headless_shell.h"

namespace tarvolin {

Status<ShellError> HeadlessShell::emit(std::string_view event, std::string payload) {
  if (sink_) sink_(event, payload);
  return ok_unit;
}

void ScriptedDialogs::set_next_result(nlohmann::json result) {
  std::lock_guard lock(mutex_);
  next_ = std::move(result);
}

void ScriptedDialogs::open(const OpenDialogOptions&, std::function<void(nlohmann::json)> done) {
  nlohmann::json result;
  {
    std::lock_guard lock(mutex_);
    result = std::exchange(next_, nullptr);
  }
  // This runs outside the lock, so a done callback may set the next result without deadlocking.
  done(std::move(result));
}

Status<std::string> RecordingOpener::open_path(const std::string& path) {
  record("open", {path});
  return ok_unit;
}

void RecordingOpener::reveal(const std::vector<std::string>& paths, Done done) {
  record("reveal", paths);
  done(ok_unit);
}

nlohmann::json RecordingOpener::opened() const {
  std::lock_guard lock(mutex_);
  return records_;
}

void RecordingOpener::record(const char* action, const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
  records_.push_back({{"action", action}, {"paths", paths}});
}

}  // namespace tarvolin
