#pragma once
// start_convert: one conversion job per request. Every request is probed and prepared before
// any job is queued, so a failed check leaves no job of the call behind.

#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app.h"
#include "app_error.h"
#include "media/media_requests.h"
#include "settings.h"

namespace tarvolin {

// The first steps of every media start command: load the settings, apply maxParallel to the
// job limiter, and check that the output folder, when set, exists.
AppResult<Settings> begin_media_start(AppState& state);

// Replies the new job ids in request order, or the first failure's message.
boost::asio::awaitable<AppResult<nlohmann::ordered_json>> start_convert(
    App app, const std::vector<ConvertRequest>& requests);

}  // namespace tarvolin
