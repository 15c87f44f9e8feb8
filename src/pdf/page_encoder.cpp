#include "pdf/page_encoder.h"

#include <algorithm>
#include <new>
#include <thread>

namespace tarvolin {

namespace {

EncodedPage encode(PdfImageFormat format, const RgbaView& page) {
  // Memory running out while a file grows is that page's failure, not the run's.
  try {
    return format == PdfImageFormat::Jpg ? encode_jpeg(page, 75) : encode_png(page);
  } catch (const std::bad_alloc&) {
    return Err{std::string("out of memory")};
  }
}

}  // namespace

PageEncoder::PageEncoder(PdfImageFormat format, unsigned threads, size_t max_pages,
                         size_t max_bytes)
    : max_pages_(std::max<size_t>(max_pages, 1)),
      max_bytes_(max_bytes),
      workers_(threads, [format](PagePixels& page) { return encode(format, page.view()); }) {}

bool PageEncoder::has_room(size_t bytes) const {
  if (sizes_.empty()) return true;
  return sizes_.size() < max_pages_ && bytes_in_flight_ + bytes <= max_bytes_;
}

void PageEncoder::give(PagePixels page) {
  const size_t bytes = page.buffer.size();
  sizes_.push_back(bytes);
  bytes_in_flight_ += bytes;
  // The pixels are let go as soon as the page is encoded, before its file is taken.
  workers_.give(std::move(page));
}

std::optional<EncodedPage> PageEncoder::take(bool wait) {
  if (sizes_.empty()) return std::nullopt;
  std::optional<EncodedPage> file;
  try {
    file = workers_.take(wait ? TakeWait::Sleep : TakeWait::No);
  } catch (...) {
    let_go_oldest();
    throw;
  }
  if (file) let_go_oldest();
  return file;
}

void PageEncoder::let_go_oldest() {
  bytes_in_flight_ -= sizes_.front();
  sizes_.pop_front();
}

unsigned page_encoder_threads(PdfImageFormat format) {
  // A JPEG page encodes about as fast as it renders: it is encoded where it was rendered, one
  // page at a time. A PNG page at the encoder's default filters and compression takes several
  // times as long: every core but the renderer's encodes, up to seven.
  if (format == PdfImageFormat::Jpg) return 0;
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 7u);
}

}  // namespace tarvolin
