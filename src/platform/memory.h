#pragma once
// How much more memory this process may take before the system refuses it or ends it.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tarvolin {

// "No limit" in the answers below.
inline constexpr uint64_t kNoMemoryLimit = std::numeric_limits<uint64_t>::max();

// A control-group hierarchy as mounted: the folder it is mounted on and which of its groups
// that folder shows ("/" unless a container mounted only its own part).
struct CgroupMount {
  std::filesystem::path point;
  std::string root = "/";
};

// Where the process's memory limits are found: its membership (the text of /proc/self/cgroup)
// and the hierarchies that can hold one. A host may have both kinds at once.
struct CgroupPlaces {
  std::string membership;
  std::optional<CgroupMount> unified;    // version 2
  std::optional<CgroupMount> memory_v1;  // version 1, the memory controller's
};

// The hierarchies named in the text of /proc/self/mountinfo, with that membership.
CgroupPlaces cgroup_places(std::string_view mountinfo, std::string membership);

// What the process's groups, its own and every one above it up to the hierarchy's root, allow
// beyond what they use: the least over all of them, the file cache they could reclaim counted as
// free. kNoMemoryLimit when none of them has a limit.
uint64_t cgroup_available(const CgroupPlaces& places);

// The places this process's own limits are found in: /proc/self/mountinfo and /proc/self/cgroup.
CgroupPlaces own_cgroup_places();

// The least of: what the system has available (reclaimable caches included), what the groups
// found in `places` allow beyond what they use, and what the process's address-space limit
// leaves. Limits it cannot read count as none.
uint64_t available_memory(const CgroupPlaces& places = own_cgroup_places());

}  // namespace tarvolin
