/*
 * Lookups into the compile-time format and height tables, and the capabilities reply built from
 * them. The lookups return null or nothing instead of failing, so each caller decides what an
 * unknown id or an unlisted value means.
 */
#include "media/formats.h"

#include <algorithm>

namespace tarvolin {

const MediaTarget* find_media_target(std::string_view id) {
  // Linear scan of the eleven rows; the ids in the table are distinct, so the first match is the
  // only one.
  for (const MediaTarget& target : kMediaTargets)
    if (target.id == id) return &target;
  return nullptr;
}

std::optional<uint32_t> allowed_height(std::optional<uint32_t> height) {
  // Only exact list members pass: 1080 is kept, while 1000 becomes nothing and is not rounded to a
  // neighbour.
  if (height && std::ranges::find(kAllowedHeights, *height) != kAllowedHeights.end()) return height;
  return std::nullopt;
}

std::optional<uint32_t> allowed_audio_kbps(std::optional<uint32_t> kbps) {
  if (kbps && *kbps >= 32 && *kbps <= 512) return kbps;
  return std::nullopt;
}

nlohmann::ordered_json capabilities_json() {
  auto targets = nlohmann::ordered_json::array();
  for (const MediaTarget& target : kMediaTargets) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    row["id"] = target.id;
    row["ext"] = target.ext;
    row["kind"] = target.audio ? "audio" : "video";
    row["label"] = target.label;
    targets.push_back(std::move(row));
  }
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  reply["targets"] = std::move(targets);
  reply["heights"] = kAllowedHeights;
  // The reply always reports no HEVC support.
  reply["hevc"] = false;
  return reply;
}

}  // namespace tarvolin
