// The PDF task commands: read the call's argument, run the command, turn its result into the
// one reply.
#include "pdf/pdf_commands.h"

#include "pdf/pdf_probe.h"
#include "pdf/pdf_request.h"
#include "pdf/start_pdf.h"
#include "runtime/blocking_task.h"
#include "runtime/runtime.h"

namespace tarvolin {

// Runs the probe on the blocking pool, so the coroutine does no file or engine work on its own
// thread.
boost::asio::awaitable<Reply> probe_pdfs_command(App app, CallBody body) {
  auto paths = read_paths_arg(body, "paths", "probe_pdfs");
  if (!paths) co_return Reply::failure(std::move(paths).error());
  // The lambda captures the folder and the path list by value, so the list it owns outlives this
  // coroutine's locals while the task runs.
  auto probing = [exe_dir = engine_exe_dir(app), list = std::move(paths).value()] {
    return probe_pdf_entries(exe_dir, list);
  };
  auto task = BlockingTask<nlohmann::ordered_json>::start(app.runtime->blocking(),
                                                          std::move(probing));
  auto entries = co_await task.wait();
  // An error from the task itself, rather than from a single file, fails the whole reply; a
  // failing file is instead an entry inside a successful reply.
  if (!entries) co_return Reply::failure(std::move(entries).error());
  co_return Reply::success(std::move(entries).value());
}

boost::asio::awaitable<Reply> start_pdf_command(App app, CallBody body) {
  auto request = read_arg("start_pdf", body, "request", deserialize_pdf_request);
  if (!request) co_return Reply::failure(std::move(request).error());
  auto result = co_await start_pdf(app, *request);
  // A start_pdf error is sent as its display() text.
  if (!result) co_return Reply::failure(result.error().display());
  co_return Reply::success(std::move(result).value());
}

}  // namespace tarvolin
