#include "platform/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

namespace tarvolin {

namespace {

constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

std::optional<uint64_t> number(std::string_view text) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The first line of a small file, without its line feed.
std::optional<std::string> first_line(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

uint64_t system_available() {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("MemAvailable:")) continue;
    std::string_view rest(line);
    rest.remove_prefix(rest.find_first_not_of(' ', 13));
    if (auto kib = number(rest)) return *kib * 1024;
  }
  return kNone;
}

// What the process's cgroup (v2) and each group above it allow beyond what they use.
uint64_t cgroup_available() {
  auto line = first_line("/proc/self/cgroup");
  if (!line || !line->starts_with("0::")) return kNone;
  std::filesystem::path group = std::filesystem::path("/sys/fs/cgroup") / line->substr(4);
  uint64_t least = kNone;
  for (;; group = group.parent_path()) {
    auto max = first_line(group / "memory.max");
    auto current = first_line(group / "memory.current");
    if (max && current && *max != "max") {
      auto limit = number(*max);
      auto used = number(*current);
      if (limit && used) least = std::min(least, *limit > *used ? *limit - *used : 0);
    }
    if (group == "/sys/fs/cgroup" || !group.has_relative_path()) break;
  }
  return least;
}

uint64_t address_space_available() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNone;
  auto statm = first_line("/proc/self/statm");
  const long page = ::sysconf(_SC_PAGESIZE);
  if (!statm || page <= 0) return kNone;
  auto pages = number(*statm);
  if (!pages) return kNone;
  const uint64_t used = *pages * static_cast<uint64_t>(page);
  return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

}  // namespace

uint64_t available_memory() {
  return std::min({system_available(), cgroup_available(), address_space_available()});
}

}  // namespace tarvolin
