// libFuzzer entry point: any error output of ffmpeg or ffprobe, whatever its bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "friendly_error.h"
#include "utf8.h"

using namespace tarvolin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string message = friendly_error(text);
  if (message.empty() || !is_valid_utf8(message)) std::abort();
  if (message.starts_with("Conversion failed: ")) {
    std::string_view line = std::string_view(message).substr(19);
    if (line.empty() || trim_white_space(line) != line || line.find('\n') != line.npos) std::abort();
  }
  return 0;
}
