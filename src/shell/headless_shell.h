#pragma once
// The shell of the developer tool: no window. Every event goes to a callback, the open dialog
// answers what a test set beforehand, and the opener records what it was asked to do.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/ipc.h"
#include "shell/shell.h"

namespace tarvolin {

class HeadlessShell : public Shell {
 public:
  // Receives each event as sent, on the sender's thread.
  using EventSink = std::function<void(std::string_view event, const std::string& payload)>;
  explicit HeadlessShell(EventSink sink) : sink_(std::move(sink)) {}

  Status<ShellError> emit(std::string_view event, std::string payload) override;

 private:
  EventSink sink_;
};

// The open dialog's stand-in: answers the result set by `set_next_result` once, then null
// (cancelled) until another result is set.
class ScriptedDialogs : public Dialogs {
 public:
  void set_next_result(nlohmann::json result);
  void open(const OpenDialogOptions& options, std::function<void(nlohmann::json)> done) override;

 private:
  std::mutex mutex_;
  nlohmann::json next_;
};

// The opener's stand-in: remembers {"action":"open"|"reveal","paths":[...]} in call order.
class RecordingOpener : public Opener {
 public:
  Status<std::string> open_path(const std::string& path) override;
  void reveal(const std::vector<std::string>& paths, Done done) override;
  nlohmann::json opened() const;

 private:
  void record(const char* action, const std::vector<std::string>& paths);
  mutable std::mutex mutex_;
  nlohmann::json records_ = nlohmann::json::array();
};

}  // namespace tarvolin
