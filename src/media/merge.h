#pragma once
// start_merge: several media files joined, in order, into one output by a single ffmpeg job.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app.h"
#include "app_error.h"
#include "media/media_requests.h"

namespace tarvolin {

// Replies the new job's id, or the first failure's message.
boost::asio::awaitable<AppResult<nlohmann::ordered_json>> start_merge(App app,
                                                                      const MergeRequest& request);

}  // namespace tarvolin
