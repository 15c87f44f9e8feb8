#pragma once
// The command channel between the page and the back end, shared by the window and the
// developer tool's HTTP host.
//
// Page -> back end: a call {"cmd": NAME, "args": ARGS}; the answer is {"ok":true,"value":V} or
// {"ok":false,"error":E}. Names beginning with "shell:" are the shell's own facilities, granted to
// the page by the window's capability:
//   "shell:dialog.open"   {"options":{"multiple","directory","filters":[{"name","extensions"}]}}
//                         -> null (cancelled), a path, or a list of paths
//   "shell:opener.open"   {"path": P}        -> null
//   "shell:opener.reveal" {"paths": [P...]}  -> null
// Every other "shell:" name is refused. Any other name goes to the command dispatcher.
// Back end -> page: events {name, payload}, delivered in order.

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.h"

namespace tarvolin {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the leading point
};

struct OpenDialogOptions {
  bool multiple = false;
  bool directory = false;
  std::vector<DialogFilter> filters;
};

// The native open dialog. `done` receives null when cancelled, else a path or a list of paths;
// it is called exactly once, on any thread.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void open(const OpenDialogOptions& options, std::function<void(nlohmann::json)> done) = 0;
};

// Opening a file with its default application and showing files in their folder.
class Opener {
 public:
  using Done = std::function<void(Status<std::string>)>;
  virtual ~Opener() = default;
  virtual Status<std::string> open_path(const std::string& path) = 0;
  // Showing waits on the file manager, which may first have to start: `done` is called exactly
  // once, on the calling thread's main loop, and may come after `reveal` has returned.
  virtual void reveal(const std::vector<std::string>& paths, Done done) = 0;
};

struct Facilities {
  Dialogs* dialogs = nullptr;
  Opener* opener = nullptr;
};

// Routes one call from the page: a granted shell facility, a program command, or the
// not-found reply. Called on the shell's main thread; `call.reply` fires exactly once.
void route_call(App app, const Facilities& facilities, Call call);

// Limits on a call's text, checked before it is parsed: the JSON reader recurses per level.
inline constexpr size_t kMaxCallBytes = 8 * 1024 * 1024;
inline constexpr int kMaxCallDepth = 64;

// A call as the page sends it, before it is routed.
struct CallMessage {
  std::string cmd;
  CallBody body;
};

// Parses a JSON text from outside after checking its size and nesting against the limits above.
Result<nlohmann::json, std::string> read_json_text(std::string_view text);

// Reads the page's {"cmd": NAME, "args": ARGS} text (absent args: an empty object). Refuses
// oversized, too deeply nested or malformed texts with a message for the page.
Result<CallMessage, std::string> read_call_message(std::string_view text);

// The answer to the page: {"ok":true,"value":V} or {"ok":false,"error":E}, compact. Text that is
// not valid UTF-8 is written with replacement characters rather than failing.
std::string reply_message(const Reply& reply);

// Compact JSON that never fails on invalid UTF-8 (it is replaced).
std::string dump_json(const nlohmann::ordered_json& value);

// Event names of the window's drag-and-drop notifications sent to the page.
inline constexpr const char* kEventDragEnter = "shell://drag-enter";
inline constexpr const char* kEventDragOver = "shell://drag-over";
inline constexpr const char* kEventDrop = "shell://drop";        // payload {"paths":[...]}
inline constexpr const char* kEventDragLeave = "shell://drag-leave";

}  // namespace tarvolin
