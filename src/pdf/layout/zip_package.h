#pragma once
// Building a ZIP package (the container of a Word document) from parts held in memory. The parts
// are read straight from the caller's buffers while the archive is built, never copied first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "result.h"

namespace tarvolin {

struct ZipPart {
  std::string name;  // path inside the package, "/" separated
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  bool compress = true;  // already compressed data (PNG) is stored as it is
};

// The bytes of a package holding the parts in order. It is built in memory so that the caller
// writes it into a file it created itself: the ZIP library on its own would write a temporary
// file and rename it over the destination, replacing whatever is there by then. The error is
// the ZIP library's text.
Result<std::vector<uint8_t>, std::string> zip_package_bytes(const std::vector<ZipPart>& parts);

}  // namespace tarvolin
