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

// The largest offset PDFium writes as it is (its signed 32-bit limit); a saved file longer than
// this may hold negative or wrapped ones.
inline constexpr uint64_t kLargestUnwrappedOffset = 2147483647;  // 2^31 - 1
// The largest offset a classic table's ten-digit field holds.
inline constexpr uint64_t kLargestClassicOffset = 9999999999;

// For a PDF of `length` bytes just written to `file` by the engine: leaves it untouched up to
// kLargestUnwrappedOffset bytes; past that, finds the true offset of every object (see the
// rule in xref_repair.cpp) and rewrites the cross-reference section in place, where the engine's
// table starts, then `startxref` with the table's true offset and `%%EOF`, and cuts the file
// there. When every offset fits kLargestClassicOffset the section is a classic table of standard
// 20-byte entries and the engine's trailer; otherwise it is a cross-reference stream carrying
// the trailer's entries, and a header declaring a version below 1.5 is raised to 1.5. A table it
// cannot make sense of, or an object it cannot place for certain, is the error: the user's
// message.
Status<std::string> mend_large_pdf(OutputFile& file, uint64_t length);

}  // namespace tarvolin
