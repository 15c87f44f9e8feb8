#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvolin {

// Appends the encoding of `size` bytes at `data` to `out`.
void append_base64(std::string& out, const uint8_t* data, std::size_t size);

}  // namespace tarvolin
