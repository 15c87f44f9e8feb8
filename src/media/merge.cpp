/*
 * Starts a merge job. It checks the input count, passes the shared start check and probes every
 * input one after another. It then validates and normalises the request, reserves an output name
 * and queues the job, replying with the job's id.
 */
#include "media/merge.h"

#include "job_queue.h"
#include "media/convert.h"
#include "media/merge_plan.h"
#include "media/probe.h"
#include "naming/reserved_paths.h"

namespace tarvolin {

boost::asio::awaitable<AppResult<nlohmann::ordered_json>> start_merge(App app,
                                                                      const MergeRequest& request) {
  // Checked before any probing, so an oversized list costs no ffprobe runs.
  if (request.inputs.size() > kMaxMergeInputs)
    co_return Err{AppError::msg("You can merge up to 200 files at once.")};
  AppState& state = app.state();
  auto settings = begin_media_start(state);
  if (!settings) co_return Err{std::move(settings).error()};

  // Every input is probed before the target or the number of files is looked at.
  std::vector<MediaInfo> infos;
  infos.reserve(request.inputs.size());
  for (const std::string& input : request.inputs) {
    // Inputs are probed in sequence; the first failure ends the command, with that file's display
    // name in front of the message.
    auto info = co_await probe_media(state, input);
    if (!info) co_return Err{AppError::msg(display_name(input) + ": " + info.error())};
    infos.push_back(std::move(info).value());
  }
  auto target = check_merge(request, infos);
  if (!target) co_return Err{AppError::msg(target.error())};

  MergeRequest normalised = normalise_merge(request, **target);
  ReservedPaths reserved(state.job_queue->held_names);
  auto output =
      merge_output_path(settings->output_dir, normalised.inputs.front(), **target, reserved);
  JobSpec spec = merge_job_spec(normalised, infos, **target, output);
  // The name reserved while choosing the output passes to the job's outputs, so it stays taken
  // while the job waits.
  spec.outputs.held_names = reserved.hand_over(spec.outputs.paths, std::nullopt);
  auto id = enqueue_job(app, std::move(spec));
  if (!id) co_return Err{std::move(id).error()};
  co_return nlohmann::ordered_json(std::move(id).value());
}

}  // namespace tarvolin
