/*
 * Backs MappedBuffer with private anonymous mmap mappings, which the kernel hands out zero-filled;
 * each buffer alone owns its mapping, moves leave the source empty, and release unmaps it and
 * resets to empty.
 */
#include "platform/mapped_memory.h"

#include <errno.h>
#include <sys/mman.h>

#include <utility>

namespace tarvolin {

Result<MappedBuffer, int> MappedBuffer::allocate(size_t size) {
  // mmap refuses a zero length, so size 0 gives an empty buffer with null data instead.
  if (size == 0) return MappedBuffer();
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) return Err{errno};
  return MappedBuffer(static_cast<uint8_t*>(data), size);
}

MappedBuffer::MappedBuffer(MappedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedBuffer& MappedBuffer::operator=(MappedBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedBuffer::~MappedBuffer() { release(); }

void MappedBuffer::release() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace tarvolin
