// The conversion and merge requests read from the page's JSON: never a crash, and a request
// that reads is stored in a form that reads back to the same stored form.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "media/media_requests.h"

namespace {

template <class Request>
void round_trip(const tarvolin::ReadResult<Request>& read,
                tarvolin::ReadResult<Request> (*reader)(const nlohmann::json&),
                nlohmann::json (*writer)(const Request&)) {
  if (!read) return;
  const nlohmann::json stored = writer(*read);
  auto again = reader(stored);
  if (!again || writer(*again) != stored) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  round_trip(tarvolin::read_convert_request(value), tarvolin::read_convert_request,
             tarvolin::convert_request_json);
  round_trip(tarvolin::read_merge_request(value), tarvolin::read_merge_request,
             tarvolin::merge_request_json);
  (void)tarvolin::read_convert_requests(value);
  return 0;
}
