#pragma once
// Writing a ZIP package (the container of a Word document) from parts held in memory. The parts
// are read straight from the caller's buffers while the archive is written, never copied first.

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// Writes the parts in order into a new package at `path` (replacing what is there); the
// buffers must stay alive until the call returns. The error is the ZIP library's text.
Status<std::string> write_zip_package(const std::filesystem::path& path,
                                      const std::vector<ZipPart>& parts);

}  // namespace tarvolin
