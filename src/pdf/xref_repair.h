#pragma once
// Mending the cross-reference table of a PDF the engine saved past 2 GiB. PDFium prints each
// entry's offset as a signed 32-bit number, so objects from 2^31 bytes on get negative (past 2^32,
// wrapped) ones and readers have to rebuild the table. `startxref` is read the same way, as it
// costs nothing to be sure of it too.

#include <cstdint>
#include <string>

#include "platform/file.h"
#include "result.h"

namespace tarvolin {

// The largest offset PDFium writes as it is; a saved file longer than this may hold wrapped ones.
inline constexpr uint64_t kMaxClassicOffset = 2147483647;  // 2^31 - 1

// For a PDF of `length` bytes just written to `file` by the engine: leaves it untouched up to
// kMaxClassicOffset bytes; past that, rewrites its classic cross-reference table in place with
// the true offsets (each the one congruent modulo 2^32 to the written one at which the file reads
// what it should) and standard 20-byte entries, then the trailer, `startxref` and `%%EOF`, and
// cuts the file there. A table it cannot make sense of, or an object it cannot find, is the
// error: the user's message.
Status<std::string> mend_large_pdf(OutputFile& file, uint64_t length);

}  // namespace tarvolin
