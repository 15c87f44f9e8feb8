#pragma once
// How much more memory this process may take before the system refuses it or ends it.

#include <cstdint>

namespace tarvolin {

// The least of: what the system has available (reclaimable caches included), what the process's
// control groups allow beyond what they use, and what its address-space limit leaves. Limits it
// cannot read count as none.
uint64_t available_memory();

}  // namespace tarvolin
