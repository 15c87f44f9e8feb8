// The memory left to the process: control groups of both versions read from a hierarchy built in
// a temporary folder, the mount table's text, and a real lowered address-space limit.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/test_support.h"

namespace tarvolin {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Written into a v1 limit file for a level without a limit. The v1 rows show it counts like v2's
// "max": at both levels the answer is kNoMemoryLimit, and at the root alone only the group's 3000
// − 2000 = 1000 remains.
constexpr const char* kV1NoLimit = "9223372036854771712";

// One file of the fake hierarchy. The path is relative to the test folder, and the content gets a
// trailing newline when it is written.
struct GroupFile {
  const char* path;  // under the fake mount points, "v2/…" or "v1/…"
  const char* content;
};

// Limits at several levels, both versions, what the cache gives back, and the mount's own part.
TEST(CgroupAvailable, LeastRoomFromTheOwnGroupUpToTheRoot) {
  // The membership is the process's group list as text. The two flags decide which mounts exist,
  // and v1_root is the group the v1 mount's top folder stands for.
  struct Case {
    const char* name;
    const char* membership;
    std::vector<GroupFile> files;
    bool v2, v1;
    const char* v1_root;  // the group the v1 mount shows
    uint64_t expected;
  };
  // Worked rows: in the first, a leaves 1000 − 500 = 500, a/b has no limit, and a/b/c leaves 800 −
  // 200 = 600, so 500 wins. Inactive file cache is subtracted from use, so 1000 − (900 − 400) =
  // 500. With v1 only the total counts, so 3000 − (2500 − 700) = 1200. With both versions, v1
  // leaves 2000 and v2 leaves 1500, so the answer is 1500.
  const Case cases[] = {
      {"v2: the smallest room wins, whichever level has it",
       "0::/a/b/c\n",
       {{"v2/a/memory.max", "1000"}, {"v2/a/memory.current", "500"},
        {"v2/a/b/memory.max", "max"}, {"v2/a/b/memory.current", "499"},
        {"v2/a/b/c/memory.max", "800"}, {"v2/a/b/c/memory.current", "200"}},
       true, false, "/", 500},
      {"v2: the deepest level is the smallest",
       "0::/a/b/c\n",
       {{"v2/a/memory.max", "1000"}, {"v2/a/memory.current", "500"},
        {"v2/a/b/c/memory.max", "800"}, {"v2/a/b/c/memory.current", "400"}},
       true, false, "/", 400},
      {"v2: a limit at the hierarchy's root counts",
       "0::/a\n",
       {{"v2/memory.max", "10000"}, {"v2/memory.current", "9900"},
        {"v2/a/memory.max", "1000"}, {"v2/a/memory.current", "100"}},
       true, false, "/", 100},
      {"v2: max everywhere is no limit",
       "0::/a\n",
       {{"v2/a/memory.max", "max"}, {"v2/a/memory.current", "123"}},
       true, false, "/", kNoMemoryLimit},
      {"v2: inactive file cache is free",
       "0::/a\n",
       {{"v2/a/memory.max", "1000"}, {"v2/a/memory.current", "900"},
        {"v2/a/memory.stat", "anon 500\nactive_file 50\ninactive_file 400\nfile 450\n"}},
       true, false, "/", 500},
      {"v2: use past the limit leaves none",
       "0::/a\n",
       {{"v2/a/memory.max", "1000"}, {"v2/a/memory.current", "1500"}},
       true, false, "/", 0},
      {"v2: a limit above the mount point is not ours",
       "0::/\n",
       {{"memory.max", "1"}, {"memory.current", "0"}},
       true, false, "/", kNoMemoryLimit},
      {"v1: a limit in the group, the kernel's no-limit value at the root",
       "4:memory:/g\n",
       {{"v1/memory.limit_in_bytes", kV1NoLimit}, {"v1/memory.usage_in_bytes", "5000"},
        {"v1/g/memory.limit_in_bytes", "3000"}, {"v1/g/memory.usage_in_bytes", "2000"}},
       false, true, "/", 1000},
      {"v1: the no-limit value everywhere is no limit",
       "4:memory:/g\n",
       {{"v1/memory.limit_in_bytes", kV1NoLimit}, {"v1/memory.usage_in_bytes", "5000"},
        {"v1/g/memory.limit_in_bytes", kV1NoLimit}, {"v1/g/memory.usage_in_bytes", "2000"}},
       false, true, "/", kNoMemoryLimit},
      {"v1: the hierarchy's inactive file cache is free, not the group's own",
       "4:memory:/g\n",
       {{"v1/g/memory.limit_in_bytes", "3000"}, {"v1/g/memory.usage_in_bytes", "2500"},
        {"v1/g/memory.stat", "inactive_file 0\ntotal_inactive_file 700\n"}},
       false, true, "/", 1200},
      {"v1: the memory line among others, the controller among others",
       "5:cpu,cpuacct:/other\n4:blkio,memory:/g\n0::/\n",
       {{"v1/g/memory.limit_in_bytes", "3000"}, {"v1/g/memory.usage_in_bytes", "1000"},
        {"v1/other/memory.limit_in_bytes", "10"}, {"v1/other/memory.usage_in_bytes", "0"}},
       false, true, "/", 2000},
      {"v1: a container's mount shows only its own group",
       "4:memory:/docker/x\n",
       {{"v1/memory.limit_in_bytes", "600"}, {"v1/memory.usage_in_bytes", "100"}},
       false, true, "/docker/x", 500},
      {"both: the least of the two",
       "4:memory:/g\n0::/u\n",
       {{"v1/g/memory.limit_in_bytes", "3000"}, {"v1/g/memory.usage_in_bytes", "1000"},
        {"v2/u/memory.max", "5000"}, {"v2/u/memory.current", "3500"}},
       true, true, "/", 1500},
      {"both: a hybrid host whose v2 hierarchy has no memory controller",
       "4:memory:/g\n0::/\n",
       {{"v1/g/memory.limit_in_bytes", "3000"}, {"v1/g/memory.usage_in_bytes", "1000"}},
       true, true, "/", 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per row, so no row's files are seen by the next.
    TempDir dir;
    // Both mount folders exist even when a row writes nothing under one. The hybrid row's unified
    // mount then points at a real, empty hierarchy, with no memory files at any level.
    fs::create_directories(dir / "v2");
    fs::create_directories(dir / "v1");
    for (const GroupFile& f : c.files) {
      fs::create_directories((dir / f.path).parent_path());
      // Files written straight under the test folder, as in the "above the mount point" row, lie
      // outside both mounts and must be ignored.
      testing::write_file(dir / f.path, std::string(f.content) + "\n");
    }
    CgroupPlaces places{c.membership, std::nullopt, std::nullopt};
    if (c.v2) places.unified = CgroupMount{dir / "v2", "/"};
    // With root "/docker/x" and membership "/docker/x", the group's files are the mount's
    // top-level ones: 600 − 100 = 500.
    if (c.v1) places.memory_v1 = CgroupMount{dir / "v1", c.v1_root};
    EXPECT_EQ(cgroup_available(places), c.expected);
  }
}

TEST(CgroupPlaces, FoundInTheMountTable) {
  struct Case {
    const char* name;
    const char* mountinfo;
    // For each mount, the first string is the mount point and the second is the root the mount
    // shows.
    std::optional<std::pair<const char*, const char*>> unified, memory_v1;  // point, root
  };
  // Only cgroup2 lines and cgroup lines listing memory among their options are picked. The tmpfs,
  // cpu-only and ext4 lines are skipped. A "\040" in a mount point reads back as a space.
  const Case cases[] = {
      {"hybrid",
       "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
       "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
       "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup rw,memory\n"
       "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n",
       std::pair{"/sys/fs/cgroup/unified", "/"}, std::pair{"/sys/fs/cgroup/memory", "/"}},
      {"v2 only",
       "30 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw,nsdelegate\n",
       std::pair{"/sys/fs/cgroup", "/"}, std::nullopt},
      {"a container's v1 part, a space in the mount point",
       "50 40 0:33 /docker/x /sys/fs/cgroup/cpu\\040and\\040memory ro - cgroup cgroup "
       "ro,cpu,memory\n",
       std::nullopt, std::pair{"/sys/fs/cgroup/cpu and memory", "/docker/x"}},
      {"neither", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The membership text is passed through unchanged, whatever the mount table holds.
    const CgroupPlaces places = cgroup_places(c.mountinfo, "0::/\n");
    EXPECT_EQ(places.membership, "0::/\n");
    // ASSERT, not EXPECT, so the optional is never dereferenced when it is empty.
    ASSERT_EQ(places.unified.has_value(), c.unified.has_value());
    if (c.unified) {
      EXPECT_EQ(places.unified->point, fs::path(c.unified->first));
      EXPECT_EQ(places.unified->root, c.unified->second);
    }
    ASSERT_EQ(places.memory_v1.has_value(), c.memory_v1.has_value());
    if (c.memory_v1) {
      EXPECT_EQ(places.memory_v1->point, fs::path(c.memory_v1->first));
      EXPECT_EQ(places.memory_v1->root, c.memory_v1->second);
    }
  }
}

// The control groups' room is one of the limits the figure is the least of: a group built in a
// test folder lowers it to that room, in either version, and a group without a limit leaves it
// to the system.
TEST(AvailableMemory, LoweredByTheControlGroupsRoom) {
  // The room is 1 MiB = 1048576 bytes. The v2 row leaves 2097152 − 1048576 and the v1 row leaves
  // 3145728 − 2097152, both exactly this.
  constexpr uint64_t kRoom = uint64_t{1} << 20;
  struct Case {
    const char* name;
    const char* membership;
    std::vector<GroupFile> files;
    bool v2;
    bool limited;
  };
  const Case cases[] = {
      {"v2", "0::/a\n", {{"v2/a/memory.max", "2097152"}, {"v2/a/memory.current", "1048576"}}, true,
       true},
      {"v1", "4:memory:/g\n",
       {{"v1/g/memory.limit_in_bytes", "3145728"}, {"v1/g/memory.usage_in_bytes", "2097152"}},
       false, true},
      {"no limit", "0::/a\n", {{"v2/a/memory.max", "max"}, {"v2/a/memory.current", "1048576"}},
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const GroupFile& f : c.files) {
      fs::create_directories((dir / f.path).parent_path());
      testing::write_file(dir / f.path, std::string(f.content) + "\n");
    }
    // Each row sets up one version only, with root "/", so membership paths map straight under the
    // mount folder.
    CgroupPlaces places{c.membership, std::nullopt, std::nullopt};
    if (c.v2)
      places.unified = CgroupMount{dir / "v2", "/"};
    else
      places.memory_v1 = CgroupMount{dir / "v1", "/"};
    // The result is the least of several limits. A limited row can expect exactly kRoom only when
    // the machine's other limits are above 1 MiB.
    const uint64_t available = available_memory(places);
    if (c.limited)
      EXPECT_EQ(available, kRoom);
    else
      EXPECT_GT(available, kRoom) << "this test needs more than 1 MiB free";
  }
}

TEST(AvailableMemory, StaysWithinALoweredAddressSpaceLimit) {
  // The headroom is 64 MiB = 67108864 bytes.
  constexpr uint64_t kHeadroom = uint64_t{64} << 20;
  const uint64_t unlimited = available_memory();
  // Without more than the headroom free at the start, lowering the limit could not be told apart
  // from the system's own figure.
  ASSERT_GT(unlimited, kHeadroom) << "this test needs more than 64 MiB free";
  // The process's address-space limit is set to kHeadroom while `limit` is in scope, so the next
  // call must stay within it.
  testing::AddressSpaceLimit limit(kHeadroom);
  const uint64_t limited = available_memory();
  EXPECT_LE(limited, kHeadroom);
  EXPECT_GT(limited, kHeadroom / 2);  // what the process maps is counted once, not twice
}

}  // namespace
}  // namespace tarvolin
