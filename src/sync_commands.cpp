/*
 * Handlers for the commands that answer at once. Each reads its arguments with read_arg and works
 * on the database or job queue held in the app state. A storage error becomes a failure reply
 * carrying its display text.
 */
#include "sync_commands.h"

#include <algorithm>

#include "job_queue.h"
#include "media/formats.h"
#include "record_reader.h"
#include "settings.h"

namespace tarvolin {

namespace {

constexpr int64_t kListLimit = 300;

Reply unit_or_error(const AppResult<Unit>& result) {
  if (!result) return Reply::failure(result.error().display());
  return Reply::success(nullptr);
}

}  // namespace

Reply list_jobs_command(App app, const CallBody&) {
  // At most kListLimit (300) jobs come back, in the order list_jobs gives them.
  auto jobs = app.state().db->list_jobs(kListLimit);
  if (!jobs) return Reply::failure(jobs.error().display());
  auto reply = nlohmann::ordered_json::array();
  for (const auto& job : *jobs) reply.push_back(serialize_job(job));
  return Reply::success(std::move(reply));
}

Reply cancel_job_command(App app, const CallBody& body) {
  auto id = read_arg("cancel_job", body, "id", read_text);
  if (!id) return Reply::failure(id.error());
  // The reply's value is whatever request_cancel returns for this id.
  return Reply::success(request_cancel(*app.state().job_queue, *id));
}

Reply delete_job_command(App app, const CallBody& body) {
  auto id = read_arg("delete_job", body, "id", read_text);
  if (!id) return Reply::failure(id.error());
  AppState& state = app.state();
  // A job still queued or running ends cancelled; its final update then finds no row.
  (void)request_cancel(*state.job_queue, *id);
  return unit_or_error(state.db->delete_job(*id));
}

Reply clear_finished_command(App app, const CallBody&) {
  return unit_or_error(app.state().db->clear_finished());
}

Reply capabilities_command(App, const CallBody&) { return Reply::success(capabilities_json()); }

Reply get_settings_command(App app, const CallBody&) {
  return Reply::success(settings_to_json(load_settings(*app.state().db)));
}

Reply save_settings_command(App app, const CallBody& body) {
  auto read = read_arg("save_settings", body, "settings", settings_from_json);
  if (!read) return Reply::failure(read.error());
  // What is stored, applied and returned is the normalized form, not the text the page sent.
  Settings settings = normalize_settings(*read);
  AppState& state = app.state();
  if (auto stored = state.db->upsert_setting(kSettingsKey, serialize_settings(settings)); !stored)
    return Reply::failure(stored.error().display());
  // Only a stored value changes the limiter, so a failed save leaves the old limit in force.
  set_job_limit(*state.job_queue->limiter, std::max<uint32_t>(settings.max_parallel, 1));
  return Reply::success(settings_to_json(settings));
}

}  // namespace tarvolin
