// Page-range texts against any page count: never a crash, and every accepted range lies inside
// the document; every refusal is the one page-range message.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "pdf/pdf_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t pages = 0;
  std::memcpy(&pages, data, 4);
  // Small counts are the interesting ones; keep a few large ones too.
  if (pages & 0x80000000u) pages &= 0x3f;
  std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
  auto ranges = tarvolin::parse_page_ranges(text, pages);
  if (!ranges) {
    if (ranges.error() != tarvolin::page_ranges_message(pages)) __builtin_trap();
    return 0;
  }
  if (ranges->empty()) __builtin_trap();
  for (const tarvolin::PageRange& r : *ranges)
    if (r.first < 1 || r.first > r.last || r.last > pages) __builtin_trap();
  return 0;
}
