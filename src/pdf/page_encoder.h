#pragma once
// Rendered pages encoded as PNG or JPEG files on a few threads of their own, while the caller
// renders the next pages under the engine lock; the files come back in the order the pages went
// in. The pages in flight are bounded by count and by pixel bytes, so memory stays flat however
// long the document is.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "pdf/image_codec.h"
#include "pdf/pdf_request.h"
#include "platform/mapped_memory.h"
#include "result.h"
#include "runtime/ordered_workers.h"

namespace tarvolin {

using EncodedPage = Result<std::vector<uint8_t>, std::string>;

// A rendered page: 8-bit RGBA rows without gaps, in a block of its own.
struct PagePixels {
  uint32_t width = 0;
  uint32_t height = 0;
  MappedBuffer buffer;
  RgbaView view() const { return {buffer.data(), width, height, size_t{width} * 4}; }
};

// Used from one thread: the one that renders.
class PageEncoder {
 public:
  // A page is in flight from when it is given until its file is taken. `max_bytes` bounds the
  // pixels of the pages in flight together; a single larger page still goes in alone. Without
  // threads, each page is encoded as it is given.
  PageEncoder(PdfImageFormat format, unsigned threads, size_t max_pages, size_t max_bytes);
  PageEncoder(const PageEncoder&) = delete;
  PageEncoder& operator=(const PageEncoder&) = delete;
  // Lets the encodings under way finish and drops the pages nobody took.
  ~PageEncoder() = default;

  // Whether a page of `bytes` pixel bytes may go in without passing the bounds.
  bool has_room(size_t bytes) const;
  void give(PagePixels page);
  // The oldest page's file: waits for it when `wait` is set; nothing when no page is in flight
  // or, without waiting, when the oldest is not done yet.
  std::optional<EncodedPage> take(bool wait);
  bool empty() const { return sizes_.empty(); }

 private:
  void let_go_oldest();

  const size_t max_pages_;
  const size_t max_bytes_;
  std::deque<size_t> sizes_;  // the pixel bytes of the pages in flight, oldest first
  size_t bytes_in_flight_ = 0;
  OrderedWorkers<PagePixels, EncodedPage> workers_;
};

// Encoder threads for page images of the format on this machine.
unsigned page_encoder_threads(PdfImageFormat format);

}  // namespace tarvolin
