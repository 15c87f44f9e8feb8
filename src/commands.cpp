/*
 * Dispatches the page's calls by name through a fixed table. invoke_handler refuses a row that
 * needs AppState before one is registered. Otherwise it runs a direct command on the calling
 * thread and replies at once, or spawns a task command on the runtime, where run_task awaits it
 * and then replies. find_arg and invalid_args give argument errors one fixed wording.
 */
#include "commands.h"

#include <algorithm>
#include <array>

#include "media/media_commands.h"
#include "pdf/pdf_commands.h"
#include "runtime/runtime.h"
#include "sync_commands.h"

namespace tarvolin {

namespace {

using SyncCommand = Reply (*)(App, const CallBody&);
using TaskCommand = boost::asio::awaitable<Reply> (*)(App, CallBody);

// One row of the command table: a command runs either at once or as a task.
struct Entry {
  std::string_view name;
  SyncCommand sync;
  TaskCommand task;
  // False only for capabilities and probe_pdfs, which are served even before AppState is
  // registered.
  bool needs_state;
};

// Each row sets exactly one of sync and task; invoke_handler takes the task whenever sync is null.
constexpr std::array<Entry, 12> kCommands{{
    {"list_jobs", list_jobs_command, nullptr, true},
    {"cancel_job", cancel_job_command, nullptr, true},
    {"delete_job", delete_job_command, nullptr, true},
    {"clear_finished", clear_finished_command, nullptr, true},
    {"capabilities", capabilities_command, nullptr, false},
    {"get_settings", get_settings_command, nullptr, true},
    {"save_settings", save_settings_command, nullptr, true},
    {"probe_files", nullptr, probe_files_command, true},
    {"start_convert", nullptr, start_convert_command, true},
    {"start_merge", nullptr, start_merge_command, true},
    {"probe_pdfs", nullptr, probe_pdfs_command, false},
    {"start_pdf", nullptr, start_pdf_command, true},
}};

// Commands are only served after setup; a call that still arrives earlier gets a clear reply
// instead of reaching for state that does not exist.
bool state_ready(App app) { return app.shell->state().get<AppState>() != nullptr; }

std::string state_missing(std::string_view cmd) {
  return "command " + std::string(cmd) + " ran before the application state was ready";
}

// The Call is moved into the coroutine, so its reply function lives until the task has replied.
boost::asio::awaitable<void> run_task(TaskCommand command, App app, Call call) {
  Reply reply = co_await command(app, std::move(call.body));
  call.reply(std::move(reply));
}

}  // namespace

bool invoke_handler(App app, Call call) {
  // Linear search; the first exact name match wins.
  auto entry = std::find_if(kCommands.begin(), kCommands.end(),
                            [&](const Entry& e) { return e.name == call.cmd; });
  if (entry == kCommands.end()) return false;
  if (entry->needs_state && !state_ready(app)) {
    call.reply(Reply::failure(state_missing(call.cmd)));
  } else if (entry->sync) {
    call.reply(entry->sync(app, call.body));
  } else {
    // The Call is moved into the task, so this frame does not reply itself.
    app.runtime->spawn(run_task(entry->task, app, std::move(call)));
  }
  return true;
}

std::string command_not_found(std::string_view cmd) {
  return "Command " + std::string(cmd) + " not found";
}

std::string invalid_args(std::string_view key, std::string_view cmd, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) +
         "`: " + std::string(detail);
}

ArgResult<const nlohmann::json*> find_arg(std::string_view cmd, const CallBody& body,
                                          std::string_view key) {
  // A bytes payload has no keys, so any argument lookup on it fails.
  const auto* json = std::get_if<nlohmann::json>(&body);
  if (!json) {
    return Err{invalid_args(key, cmd,
                            "command " + std::string(cmd) + " expected a value for key " +
                                std::string(key) + " but the IPC call used a bytes payload")};
  }
  // A JSON value that is not an object, such as an array, is treated as missing the key.
  if (json->is_object()) {
    auto it = json->find(key);
    // The pointer points into the body, so it is valid only while the body lives.
    if (it != json->end()) return &*it;
  }
  return Err{invalid_args(key, cmd,
                          "command " + std::string(cmd) + " missing required key " +
                              std::string(key))};
}

}  // namespace tarvolin
