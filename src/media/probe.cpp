/*
 * Runs the ffprobe sidecar on one file at a time and turns its result into MediaInfo or a user
 * message. probe_files repeats this for a list and turns every result, good or bad, into one reply
 * entry.
 */
#include "media/probe.h"

#include <algorithm>

#include <boost/asio/this_coro.hpp>

#include "friendly_error.h"
#include "job_queue.h"
#include "media/ffmpeg_args.h"
#include "platform/file_entry.h"
#include "platform/process.h"
#include "probe_entry.h"
#include "utf8.h"

namespace tarvolin {

std::vector<std::string> ffprobe_args(const std::string& path) {
  return {"-v",
          "error",
          "-print_format",
          "json",
          "-show_format",
          "-show_streams",
          "-i",
          ffmpeg_path_arg(path)};
}

boost::asio::awaitable<Result<MediaInfo, std::string>> probe_media(const AppState& state,
                                                                   const std::string& path) {
  // Anything that is not a file after following links, such as a folder, fails here without
  // starting ffprobe.
  if (entry_kind(path, Links::Follow) != EntryKind::File) co_return Err{std::string(kFileMissingMessage)};
  auto executor = co_await boost::asio::this_coro::executor;
  std::filesystem::path program = sidecar_path(state.exe_dir, "ffprobe");
  std::vector<std::string> args = ffprobe_args(path);
  auto run = co_await run_capture(executor, std::move(program), std::move(args));
  if (!run) co_return Err{"Cannot start the media engine: " + run.error()};
  // An ffprobe that started but exits with failure reports its stderr, read as lossy UTF-8,
  // through friendly_error. A successful exit can still fail in media_info_from_probe.
  if (!run->status.success()) co_return Err{friendly_error(utf8_lossy(run->err))};
  co_return media_info_from_probe(path, run->out);
}

boost::asio::awaitable<nlohmann::ordered_json> probe_files(const AppState& state,
                                                           const std::vector<std::string>& paths) {
  // Paths past the 500th get no entry at all.
  const size_t count = std::min(paths.size(), kMaxProbePaths);
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (size_t i = 0; i < count; ++i) {
    const std::string& path = paths[i];
    auto probed = co_await probe_media(state, path);
    entries.push_back(probe_entry(path, probed, media_info_to_json));
  }
  co_return entries;
}

}  // namespace tarvolin
