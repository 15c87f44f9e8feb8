// The PDF request read from the page's JSON: never a crash, and a request that reads is stored
// in a form that reads back to the same stored form.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pdf/pdf_request.h"
#include "repeated_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  nlohmann::json value = nlohmann::json::parse(text, tarvolin::note_repeated_keys(), false);
  if (value.is_discarded()) return 0;
  auto read = tarvolin::deserialize_pdf_request(value);
  if (!read) {
    if (read.error().empty()) __builtin_trap();
    return 0;
  }
  const nlohmann::json stored = tarvolin::pdf_request_json(*read);
  auto again = tarvolin::deserialize_pdf_request(stored);
  if (!again || tarvolin::pdf_request_json(*again) != stored) __builtin_trap();
  return 0;
}
