#pragma once
// Writing a ZIP package (the container of a Word document) from parts held in memory into a file
// the caller created. The parts are read straight from the caller's buffers and the archive goes
// straight into the file: nothing of the package is held in memory as a whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "result.h"

namespace tarvolin {

struct ZipPart {
  std::string name;  // path inside the package, "/" separated
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  bool compress = true;  // already compressed data (PNG) is stored as it is
};

// Writes a package holding the parts in order into `file`, from its start. The ZIP library on its
// own would write a temporary file and rename it over the destination, replacing whatever is
// there by then; here it writes only into the file it is given. The error is the system's text
// when a write failed, else the ZIP library's.
Status<std::string> write_zip_package(const std::vector<ZipPart>& parts, OutputFile& file);

}  // namespace tarvolin
