// Any bytes handed to the PNG and the JPEG decoder, as images to PDF reads a file of either
// extension: a clean refusal or a picture of the size the header gave, never a crash, a read past
// the input or an allocation beyond the budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pdf/image_codec.h"

namespace {

// Small enough that a header claiming a huge picture is refused rather than allocated.
constexpr size_t kBudget = size_t{32} * 1024 * 1024;

void decode(tarvolin::Result<tarvolin::ImageDecoderPtr, std::string> opened) {
  if (!opened) return;
  tarvolin::ImageDecoder& decoder = **opened;
  const size_t size = size_t{decoder.width()} * decoder.height() * 4;
  if (size > kBudget) std::abort();  // the budget let a larger picture through
  std::vector<uint8_t> pixels(size);
  (void)decoder.decode_rgba(pixels.data(), pixels.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  decode(tarvolin::open_png_bytes(data, size, kBudget));
  decode(tarvolin::open_jpeg_bytes(data, size, kBudget));
  return 0;
}
