// libFuzzer entry point: the stored settings text, read, normalised, written and read again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings.h"
#include "utf8.h"

using namespace tarvolin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = settings_from_text(text);
  if (read) {
    Settings normal = normalize_settings(*read);
    if (!(normalize_settings(normal) == normal)) std::abort();
    std::string stored = serialize_settings(normal);
    if (settings_to_json(normal).dump() != stored) std::abort();
    auto again = settings_from_text(stored);
    if (!again || !(*again == normal)) std::abort();
  }
  // Any bytes as a folder: blank detection must hold for text that is not UTF-8 as well.
  Settings raw = default_settings();
  raw.output_dir = std::string(text);
  Settings normal = normalize_settings(raw);
  if (normal.output_dir && trim_white_space(*normal.output_dir).empty()) std::abort();
  if (!normal.output_dir && !trim_white_space(text).empty()) std::abort();
  return 0;
}
