/*
 * Turns the page's call text into a routed command, and a result back into reply text.
 * read_json_text checks size and a cheap nesting scan before parsing. read_call_message takes cmd
 * and args from the parsed value. route_call sends "shell:" names to whichever facilities are set
 * and every other name to the dispatcher. reply_message serialises the answer without failing on
 * bad UTF-8.
 */
#include "shell/ipc.h"

#include "record_reader.h"

namespace tarvolin {

namespace {

constexpr std::string_view kShellPrefix = "shell:";

// Deepest nesting of arrays and objects in a JSON text, counted outside strings. Stops early
// once `limit` is passed.
int nesting_depth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // Stopping early bounds the scan, and the result is then exactly limit+1: with limit 64, the
      // 65th opening bracket returns 65.
      if (deepest > limit) break;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

Result<OpenDialogOptions, std::string> read_dialog_options(const CallBody& body) {
  constexpr std::string_view cmd = "shell:dialog.open";
  OpenDialogOptions options;
  const auto* json = std::get_if<nlohmann::json>(&body);
  // A body that is not an object, or has no options key, gets the defaults: one file, no
  // directory, no filters.
  if (!json || !json->is_object() || !json->contains("options")) return options;
  const nlohmann::json& o = json->at("options");
  if (o.is_null()) return options;
  try {
    if (!o.is_object()) return Err{invalid_args("options", cmd, "expected an object")};
    options.multiple = o.value("multiple", false);
    options.directory = o.value("directory", false);
    if (auto f = o.find("filters"); f != o.end() && !f->is_null()) {
      // get_ref throws when filters is not an array, and at() throws for a missing name or
      // extensions; the catch below turns either into an invalid-args reply.
      for (const auto& filter : f->get_ref<const nlohmann::json::array_t&>()) {
        options.filters.push_back({filter.at("name").get<std::string>(),
                                   filter.at("extensions").get<std::vector<std::string>>()});
      }
    }
  } catch (const nlohmann::json::exception& e) {
    return Err{invalid_args("options", cmd, e.what())};
  }
  return options;
}

void route_dialog(const Facilities& facilities, Call call) {
  auto options = read_dialog_options(call.body);
  if (!options) return call.reply(Reply::failure(options.error()));
  // The reply is moved out before open, because done may run later, on another thread, after call
  // is gone.
  ReplyFn reply = std::move(call.reply);
  facilities.dialogs->open(*options, [reply](nlohmann::json result) {
    reply(Reply::success(std::move(result)));
  });
}

Reply opener_result(const Status<std::string>& status) {
  if (!status) return Reply::failure(status.error());
  return Reply::success(nullptr);
}

// The shell's own facilities that the window's capability grants; every other "shell:" name
// is refused.
void route_shell(const Facilities& facilities, Call call) {
  const std::string& cmd = call.cmd;
  // Each facility is routed only when its pointer is set; with a null dialogs or opener the call
  // falls through to the refusal.
  if (cmd == "shell:dialog.open" && facilities.dialogs) {
    return route_dialog(facilities, std::move(call));
  }
  if (cmd == "shell:opener.open" && facilities.opener) {
    auto path = read_arg(cmd, call.body, "path", read_text);
    if (!path) return call.reply(Reply::failure(path.error()));
    return call.reply(opener_result(facilities.opener->open_path(*path)));
  }
  if (cmd == "shell:opener.reveal" && facilities.opener) {
    auto paths = read_arg(cmd, call.body, "paths", read_text_list);
    if (!paths) return call.reply(Reply::failure(paths.error()));
    ReplyFn reply = std::move(call.reply);
    // done may come after reveal returns, so the reply is copied into the callback.
    return facilities.opener->reveal(
        *paths, [reply](const Status<std::string>& status) { reply(opener_result(status)); });
  }
  call.reply(Reply::failure(cmd + " is not allowed: the window's capability does not grant it"));
}

}  // namespace

void route_call(App app, const Facilities& facilities, Call call) {
  if (std::string_view(call.cmd).starts_with(kShellPrefix)) {
    return route_shell(facilities, std::move(call));
  }
  // The dispatcher consumes the call only when it takes it; keep what the not-found reply needs.
  std::string cmd = call.cmd;
  ReplyFn reply = call.reply;
  if (!invoke_handler(app, std::move(call))) reply(Reply::failure(command_not_found(cmd)));
}

Result<nlohmann::json, std::string> read_json_text(std::string_view text) {
  if (text.size() > kMaxCallBytes) {
    return Err{"JSON text too large: " + std::to_string(text.size()) + " bytes (at most " +
               std::to_string(kMaxCallBytes) + ")"};
  }
  // Size is checked first, so the depth scan never walks more than kMaxCallBytes. A text of 65
  // nested arrays is refused without being parsed.
  if (nesting_depth(text, kMaxCallDepth) > kMaxCallDepth) {
    return Err{"JSON text nested too deeply (at most " + std::to_string(kMaxCallDepth) +
               " levels)"};
  }
  // Repeated keys are noted for the readers that refuse them.
  nlohmann::json json = nlohmann::json::parse(text, note_repeated_keys(), false);
  // With allow_exceptions false, parse yields a discarded value instead of throwing on malformed
  // text.
  if (json.is_discarded()) return Err{std::string("not valid JSON")};
  return json;
}

Result<CallMessage, std::string> read_call_message(std::string_view text) {
  auto parsed = read_json_text(text);
  if (!parsed) return Err{"call refused: " + parsed.error()};
  nlohmann::json& json = *parsed;
  if (!json.is_object()) return Err{std::string("call must be a JSON object")};
  auto cmd = json.find("cmd");
  if (cmd == json.end() || !cmd->is_string()) {
    return Err{std::string("call has no command name (\"cmd\" must be a string)")};
  }
  // args is taken as it is, of any JSON type; the per-command readers check its shape later.
  CallMessage message{cmd->get<std::string>(), nlohmann::json::object()};
  if (auto args = json.find("args"); args != json.end()) message.body = std::move(*args);
  return message;
}

std::string dump_json(const nlohmann::ordered_json& value) {
  // Indent -1 gives the compact form. replace writes U+FFFD for ill-formed UTF-8 instead of
  // throwing.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string reply_message(const Reply& reply) {
  nlohmann::ordered_json message;
  message["ok"] = reply.ok;
  // For example, failure "x" gives {"ok":false,"error":"x"}; ordered_json keeps ok first.
  message[reply.ok ? "value" : "error"] = reply.value;
  return dump_json(message);
}

}  // namespace tarvolin
