#include "platform/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace tarvolin {

namespace fs = std::filesystem;

namespace {

// A version 1 limit this large is the kernel's way of saying none (9223372036854771712 with
// 4 KiB pages): no machine has that much.
constexpr uint64_t kV1NoLimit = uint64_t{1} << 62;

std::optional<uint64_t> number(std::string_view text) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The first line of a small file, without its line feed.
std::optional<std::string> first_line(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

std::string whole_file(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of `key` in a "key value" file such as meminfo or memory.stat.
std::optional<uint64_t> keyed_value(const fs::path& path, std::string_view key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with(key) || line.size() == key.size()) continue;
    std::string_view rest = std::string_view(line).substr(key.size());
    if (rest.front() != ' ' && rest.front() != ':') continue;
    const size_t digits = rest.find_first_of("0123456789");
    if (digits == std::string_view::npos) return std::nullopt;
    return number(rest.substr(digits));
  }
  return std::nullopt;
}

uint64_t system_available() {
  auto kib = keyed_value("/proc/meminfo", "MemAvailable");
  return kib ? *kib * 1024 : kNoMemoryLimit;
}

// Fields of one line, split at spaces; mountinfo writes a space in a name as "\040".
std::vector<std::string> fields(std::string_view line) {
  std::vector<std::string> out;
  std::string field;
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ' ') {
      if (!field.empty()) out.push_back(std::move(field));
      field.clear();
    } else if (line[i] == '\\' && i + 3 < line.size() &&
               line.substr(i + 1, 3).find_first_not_of("01234567") == std::string_view::npos) {
      field += static_cast<char>((line[i + 1] - '0') * 64 + (line[i + 2] - '0') * 8 +
                                 (line[i + 3] - '0'));
      i += 3;
    } else {
      field += line[i];
    }
  }
  return out;
}

bool lists(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    if (list.substr(0, comma) == item) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The process's group in the hierarchy whose membership line `matches` (hierarchy id, names).
template <class Match>
std::optional<std::string> group_path(std::string_view membership, Match matches) {
  while (!membership.empty()) {
    const size_t end = membership.find('\n');
    std::string_view line = membership.substr(0, end);
    membership.remove_prefix(end == std::string_view::npos ? membership.size() : end + 1);
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    if (matches(line.substr(0, first), line.substr(first + 1, second - first - 1)))
      return std::string(line.substr(second + 1));
  }
  return std::nullopt;
}

// The folder of `group` under the mount; a group outside the part that is mounted (a container
// that sees only its own) is the mounted folder itself.
fs::path group_folder(const CgroupMount& mount, const std::string& group) {
  const fs::path root = fs::path(mount.root).lexically_normal();
  const fs::path relative = fs::path(group).lexically_normal().lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return mount.point;
  return relative == "." ? mount.point : mount.point / relative;
}

struct LimitFiles {
  const char* limit;
  const char* usage;
  const char* inactive_file;  // its key in memory.stat
};
constexpr LimitFiles kV2Files{"memory.max", "memory.current", "inactive_file"};
constexpr LimitFiles kV1Files{"memory.limit_in_bytes", "memory.usage_in_bytes",
                              "total_inactive_file"};

// The least that any group from `folder` up to the mount point allows beyond its use.
uint64_t least_room(const CgroupMount& mount, fs::path folder, const LimitFiles& files) {
  uint64_t least = kNoMemoryLimit;
  for (;; folder = folder.parent_path()) {
    auto limit_text = first_line(folder / files.limit);
    auto limit = limit_text ? number(*limit_text) : std::nullopt;  // "max" is none
    auto usage_text = limit && *limit < kV1NoLimit ? first_line(folder / files.usage)
                                                   : std::nullopt;
    if (auto used = usage_text ? number(*usage_text) : std::nullopt) {
      const uint64_t reclaimable =
          std::min(*used, keyed_value(folder / "memory.stat", files.inactive_file).value_or(0));
      const uint64_t held = *used - reclaimable;
      least = std::min(least, *limit > held ? *limit - held : 0);
    }
    if (folder == mount.point || !folder.has_relative_path() || folder == folder.parent_path())
      break;
  }
  return least;
}

uint64_t address_space_available() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNoMemoryLimit;
  auto statm = first_line("/proc/self/statm");
  const long page = ::sysconf(_SC_PAGESIZE);
  if (!statm || page <= 0) return kNoMemoryLimit;
  auto pages = number(*statm);
  if (!pages) return kNoMemoryLimit;
  const uint64_t used = *pages * static_cast<uint64_t>(page);
  return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

}  // namespace

CgroupPlaces cgroup_places(std::string_view mountinfo, std::string membership) {
  CgroupPlaces places;
  places.membership = std::move(membership);
  while (!mountinfo.empty()) {
    const size_t end = mountinfo.find('\n');
    const std::vector<std::string> f = fields(mountinfo.substr(0, end));
    mountinfo.remove_prefix(end == std::string_view::npos ? mountinfo.size() : end + 1);
    // id, parent, device, root, mount point, options, optional fields…, "-", type, source,
    // the file system's own options.
    const auto dash = std::find(f.begin(), f.end(), "-");
    if (f.size() < 5 || dash == f.end() || f.end() - dash < 4) continue;
    const std::string& type = dash[1];
    CgroupMount mount{f[4], f[3]};
    if (type == "cgroup2" && !places.unified) places.unified = mount;
    if (type == "cgroup" && lists(dash[3], "memory") && !places.memory_v1)
      places.memory_v1 = mount;
  }
  return places;
}

uint64_t cgroup_available(const CgroupPlaces& places) {
  uint64_t least = kNoMemoryLimit;
  if (places.unified) {
    auto group = group_path(places.membership,
                            [](std::string_view id, std::string_view) { return id == "0"; });
    if (group)
      least = std::min(least, least_room(*places.unified, group_folder(*places.unified, *group),
                                         kV2Files));
  }
  if (places.memory_v1) {
    auto group = group_path(places.membership, [](std::string_view id, std::string_view names) {
      return id != "0" && lists(names, "memory");
    });
    if (group)
      least = std::min(
          least, least_room(*places.memory_v1, group_folder(*places.memory_v1, *group), kV1Files));
  }
  return least;
}

CgroupPlaces own_cgroup_places() {
  return cgroup_places(whole_file("/proc/self/mountinfo"), whole_file("/proc/self/cgroup"));
}

uint64_t available_memory(const CgroupPlaces& places) {
  return std::min({system_available(), cgroup_available(places), address_space_available()});
}

}  // namespace tarvolin
