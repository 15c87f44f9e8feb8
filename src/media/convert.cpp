/*
 * Prepares a batch of conversion jobs. begin_media_start loads the settings, applies their
 * parallel limit (at least 1) to the job limiter, then checks the output folder. start_convert
 * probes and checks every request in turn and picks each output name against one reservation set.
 * Each prepared spec takes over the hold on its name. Only after every request has passed are the
 * jobs queued, in request order.
 */
#include "media/convert.h"

#include <algorithm>

#include "job_queue.h"
#include "media/convert_plan.h"
#include "media/probe.h"
#include "naming/reserved_paths.h"

namespace tarvolin {

AppResult<Settings> begin_media_start(AppState& state) {
  Settings settings = load_settings(*state.db);
  // Applied before the folder check, so it holds even when the call fails later.
  set_job_limit(*state.job_queue->limiter, std::max<uint32_t>(settings.max_parallel, 1));
  if (settings.output_dir && !is_existing_folder(*settings.output_dir))
    return Err{AppError::msg(kMissingOutputFolderMessage)};
  return settings;
}

boost::asio::awaitable<AppResult<nlohmann::ordered_json>> start_convert(
    App app, const std::vector<ConvertRequest>& requests) {
  // An empty list replies an empty array before any settings are loaded, so the job limit is left
  // unchanged.
  if (requests.empty()) co_return nlohmann::ordered_json::array();
  AppState& state = app.state();
  auto settings = begin_media_start(state);
  if (!settings) co_return Err{std::move(settings).error()};

  std::vector<JobSpec> prepared;
  // One reservation set, built on the queue's held names, serves every path choice of this call.
  ReservedPaths reserved(state.job_queue->held_names);
  for (const ConvertRequest& request : requests) {
    // A failed probe or check returns before any job of this call is queued.
    auto info = co_await probe_media(state, request.input);
    if (!info) co_return Err{AppError::msg(info.error())};
    auto checked = check_convert(request, *info);
    if (!checked) co_return Err{AppError::msg(checked.error())};
    auto output =
        convert_output_path(settings->output_dir, request.input, *checked->target, reserved);
    prepared.push_back(convert_job_spec(*checked, *info, output));
    // The spec now holds its output name; finish_run drops that hold once the job has ended.
    prepared.back().outputs.held_names = reserved.hand_over({output}, std::nullopt);
  }

  // Jobs queued before a failure here stay queued: they are already announced and running.
  nlohmann::ordered_json ids = nlohmann::ordered_json::array();
  for (JobSpec& spec : prepared) {
    auto id = enqueue_job(app, std::move(spec));
    if (!id) co_return Err{std::move(id).error()};
    ids.push_back(std::move(id).value());
  }
  co_return ids;
}

}  // namespace tarvolin
