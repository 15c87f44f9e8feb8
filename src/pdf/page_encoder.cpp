#include "pdf/page_encoder.h"

#include <algorithm>

namespace tarvolin {

PageEncoder::PageEncoder(PdfImageFormat format, unsigned threads, size_t max_pages,
                         size_t max_bytes)
    : format_(format), max_pages_(std::max<size_t>(max_pages, 1)), max_bytes_(max_bytes) {
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) threads_.emplace_back([this] { work(); });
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

void PageEncoder::give(RgbaImage page) {
  {
    std::lock_guard lock(mutex_);
    const size_t bytes = page.pixels.size();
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
    EncodedPage file = encode(slot.page);
    lock.lock();
    slot.page = {};
    bytes_in_flight_ -= slot.bytes;
    slot.file = std::move(file);
    changed_.notify_all();
  }
}

EncodedPage PageEncoder::encode(const RgbaImage& page) const {
  const RgbaView view{page.pixels.data(), page.width, page.height, size_t{page.width} * 4};
  return format_ == PdfImageFormat::Jpg ? encode_jpeg(view, 75) : encode_png(view);
}

unsigned page_encoder_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 3u);
}

}  // namespace tarvolin
