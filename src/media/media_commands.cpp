// The media task commands: read the call's argument, run the command, turn its result into the
// one reply.
#include "media/media_commands.h"

#include "media/convert.h"
#include "media/merge.h"
#include "media/probe.h"

namespace tarvolin {

namespace {

// An error becomes a failure reply carrying its display() text; a value becomes the success
// payload.
Reply to_reply(AppResult<nlohmann::ordered_json> result) {
  if (!result) return Reply::failure(result.error().display());
  return Reply::success(std::move(result).value());
}

}  // namespace

// A missing or malformed "paths" argument fails with read_arg's message before anything is probed;
// after that the reply is always a success holding the entries.
boost::asio::awaitable<Reply> probe_files_command(App app, CallBody body) {
  auto paths = read_arg("probe_files", body, "paths", read_text_list);
  if (!paths) co_return Reply::failure(std::move(paths).error());
  auto entries = co_await probe_files(app.state(), *paths);
  co_return Reply::success(std::move(entries));
}

// start_convert runs only when the whole "requests" argument was read; its own error goes through
// to_reply.
boost::asio::awaitable<Reply> start_convert_command(App app, CallBody body) {
  auto requests = read_arg("start_convert", body, "requests", read_convert_requests);
  if (!requests) co_return Reply::failure(std::move(requests).error());
  auto result = co_await start_convert(app, *requests);
  co_return to_reply(std::move(result));
}

// Same shape as the convert command, with a single request instead of a list.
boost::asio::awaitable<Reply> start_merge_command(App app, CallBody body) {
  auto request = read_arg("start_merge", body, "request", read_merge_request);
  if (!request) co_return Reply::failure(std::move(request).error());
  auto result = co_await start_merge(app, *request);
  co_return to_reply(std::move(result));
}

}  // namespace tarvolin
