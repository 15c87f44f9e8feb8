#pragma once
// One large block of memory taken straight from the system and given back whole when its owner
// ends. Blocks of many sizes coming and going this way leave no holes in the heap, so a long run
// of them keeps the same footprint as a short one.

#include <cstddef>
#include <cstdint>

#include "result.h"

namespace tarvolin {

class MappedBuffer {
 public:
  // Zero-filled; the error is an errno value.
  static Result<MappedBuffer, int> allocate(size_t size);

  MappedBuffer() = default;
  MappedBuffer(MappedBuffer&& other) noexcept;
  MappedBuffer& operator=(MappedBuffer&& other) noexcept;
  MappedBuffer(const MappedBuffer&) = delete;
  MappedBuffer& operator=(const MappedBuffer&) = delete;
  ~MappedBuffer();

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  MappedBuffer(uint8_t* data, size_t size) : data_(data), size_(size) {}
  void release();
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace tarvolin
