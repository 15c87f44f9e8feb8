// ffprobe's JSON output read into a MediaInfo: never a crash, and whatever is read can be
// written as the probe reply.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media/media_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto info = tarvolin::media_info_from_probe("/media/clip.mp4", text);
  if (info) {
    if (!info->has_video && !info->has_audio) __builtin_trap();
    (void)tarvolin::media_info_to_json(*info).dump();
  }
  return 0;
}
