#pragma once
// The command dispatcher: every call from the page arrives here by name with its arguments and
// gets exactly one reply.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app.h"

namespace tarvolin {

// One reply of a command: its JSON result, or (ok false) the error value, a JSON string.
// Ordered, so replies keep the field order their records give.
struct Reply {
  bool ok = true;
  nlohmann::ordered_json value;

  static Reply success(nlohmann::ordered_json v) { return {true, std::move(v)}; }
  static Reply failure(std::string text) { return {false, nlohmann::json(std::move(text))}; }
};

// Sends the reply back to the page. Safe from any thread; called exactly once per call.
using ReplyFn = std::function<void(Reply)>;

// The arguments of a call: a JSON value (normally an object), or raw bytes.
using CallBody = std::variant<nlohmann::json, std::vector<uint8_t>>;

struct Call {
  std::string cmd;
  CallBody body;
  ReplyFn reply;
};

// Takes the call when `call.cmd` is one of the program's commands (exact match) and returns true;
// returns false for any other name, leaving the reply to the caller ("Command {} not found").
// Called on the shell's main thread.
bool invoke_handler(App app, Call call);

// The reply the command channel gives for a name no one takes.
std::string command_not_found(std::string_view cmd);

template <class T>
using ArgResult = Result<T, std::string>;
// Finds the argument `key` of `cmd`; the error is the full invalid-arguments text.
ArgResult<const nlohmann::json*> find_arg(std::string_view cmd, const CallBody& body,
                                          std::string_view key);
// "invalid args `{key}` for command `{cmd}`: {detail}".
std::string invalid_args(std::string_view key, std::string_view cmd, std::string_view detail);

// Reads the argument `key` of `cmd` with `read`, which returns the value or the JSON reader's
// message for it (e.g. "invalid type: integer `5`, expected a string"). Errors come back as the
// full invalid-arguments text.
template <class T>
ArgResult<T> read_arg(std::string_view cmd, const CallBody& body, std::string_view key,
                      ArgResult<T> (*read)(const nlohmann::json&)) {
  auto found = find_arg(cmd, body, key);
  if (!found) return Err{std::move(found).error()};
  auto value = read(**found);
  if (!value) return Err{invalid_args(key, cmd, value.error())};
  return std::move(value).value();
}

}  // namespace tarvolin
