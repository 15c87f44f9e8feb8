#include "pdf/page_encoder.h"

#include <algorithm>
#include <new>

namespace tarvolin {

PageEncoder::PageEncoder(PdfImageFormat format, unsigned threads, size_t max_pages,
                         size_t max_bytes)
    : format_(format), max_pages_(std::max<size_t>(max_pages, 1)), max_bytes_(max_bytes) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

PageEncoder::~PageEncoder() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool PageEncoder::has_room(size_t bytes) const {
  std::lock_guard lock(mutex_);
  if (slots_.empty()) return true;
  return slots_.size() < max_pages_ && bytes_in_flight_ + bytes <= max_bytes_;
}

void PageEncoder::give(PagePixels page) {
  const size_t bytes = page.buffer.size();
  if (threads_.empty()) {
    // No thread of its own: the page is encoded here and now, and its pixels let go at once.
    EncodedPage file = encode(page.view());
    std::lock_guard lock(mutex_);
    bytes_in_flight_ += bytes;
    slots_.push_back(Slot{PagePixels{}, bytes, true, std::move(file)});
    return;
  }
  {
    std::lock_guard lock(mutex_);
    bytes_in_flight_ += bytes;
    slots_.push_back(Slot{std::move(page), bytes, false, std::nullopt});
  }
  changed_.notify_all();
}

std::optional<EncodedPage> PageEncoder::take(bool wait) {
  std::unique_lock lock(mutex_);
  if (slots_.empty()) return std::nullopt;
  if (wait) changed_.wait(lock, [&] { return slots_.front().file.has_value(); });
  if (!slots_.front().file) return std::nullopt;
  std::optional<EncodedPage> file = std::move(slots_.front().file);
  bytes_in_flight_ -= slots_.front().bytes;
  slots_.pop_front();
  return file;
}

bool PageEncoder::empty() const {
  std::lock_guard lock(mutex_);
  return slots_.empty();
}

void PageEncoder::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto next = slots_.end();
    changed_.wait(lock, [&] {
      next = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.started; });
      return stopping_ || next != slots_.end();
    });
    if (stopping_) return;
    next->started = true;
    // Slots are only ever taken from the front once their file is there, so this one stays
    // where it is while it is encoded without the lock.
    Slot& slot = *next;
    lock.unlock();
    EncodedPage file = encode(slot.page.view());
    lock.lock();
    slot.page = {};
    slot.file = std::move(file);
    changed_.notify_all();
  }
}

EncodedPage PageEncoder::encode(const RgbaView& page) const {
  // A thread of our own has no caller to hand an exception to: memory running out while a file
  // grows is that page's failure.
  try {
    return format_ == PdfImageFormat::Jpg ? encode_jpeg(page, 75) : encode_png(page);
  } catch (const std::bad_alloc&) {
    return Err{std::string("out of memory")};
  }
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
