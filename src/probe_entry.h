#pragma once
// One entry of a probe reply, media or PDF: the path as the caller passed it, then the probe's
// result or null, then its message or null.

#include <string>

#include <nlohmann/json.hpp>

#include "result.h"

namespace tarvolin {

template <class Info, class ToJson>
nlohmann::ordered_json probe_entry(const std::string& path,
                                   const Result<Info, std::string>& probed, ToJson to_json) {
  nlohmann::ordered_json entry = nlohmann::ordered_json::object();
  entry["path"] = path;
  if (probed) {
    entry["info"] = to_json(*probed);
    entry["error"] = nullptr;
  } else {
    entry["info"] = nullptr;
    entry["error"] = probed.error();
  }
  return entry;
}

}  // namespace tarvolin
