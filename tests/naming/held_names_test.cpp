#include "naming/reserved_paths.h"

#include <gtest/gtest.h>

#include <variant>

namespace tarvolin {
namespace {

namespace fs = std::filesystem;

using Name = std::variant<fs::path, PageImagePlan>;

bool hold(HeldNames& held, const Name& name) {
  return std::visit([&](const auto& n) { return held.hold(n); }, name);
}

TEST(HeldNames, AHeldNameOrPageImageIsTakenForEveryOtherSpellingOfIt) {
  const fs::path out = "/out";
  const PageImagePlan twelve{out, "r", 12, "png"};
  struct Case {
    const char* what;
    Name held;
    Name asked;
    bool taken;
  } cases[] = {
      {"the same path", out / "a.pdf", out / "a.pdf", true},
      {"another spelling of it", out / "a.pdf", fs::path("/out/./x/../a.pdf"), true},
      {"another folder", out / "a.pdf", fs::path("/other/a.pdf"), false},
      {"the same rendering", twelve, twelve, true},
      {"one padded alike, the folder spelt with a separator", twelve,
       PageImagePlan{"/out/", "r", 40, "png"}, true},
      {"one padded otherwise", twelve, PageImagePlan{out, "r", 5, "png"}, false},
      {"another format", twelve, PageImagePlan{out, "r", 12, "jpg"}, false},
      {"another base", twelve, PageImagePlan{out, "r (1)", 12, "png"}, false},
      {"a path that is one of its pages", twelve, out / "r - 07.png", true},
      {"its last page", twelve, out / "r - 12.png", true},
      {"a page past its count", twelve, out / "r - 13.png", false},
      {"a page of other padding", twelve, out / "r - 7.png", false},
      {"a rendering that has the held path as a page", out / "r - 07.png", twelve, true},
      {"a rendering padded otherwise", out / "r - 7.png", twelve, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeldNames held;
    ASSERT_TRUE(hold(held, c.held));
    EXPECT_EQ(hold(held, c.asked), !c.taken);
  }
}

TEST(HeldNames, ANameIsHeldUntilItsJobLetsGo) {
  auto held = std::make_shared<HeldNames>();
  const fs::path a = "/out/a.pdf";
  std::shared_ptr<const NameHold> job;
  {
    ReservedPaths first_start(held);
    ASSERT_TRUE(first_start.take(a));
    job = first_start.hand_over({a}, std::nullopt);
  }
  // The start that chose it has ended; the job still holds it.
  EXPECT_FALSE(held->hold(a));
  job.reset();
  EXPECT_TRUE(held->hold(a));
  held->release(a);

  // A start that failed before it queued its job lets go of what it chose.
  {
    ReservedPaths failed_start(held);
    ASSERT_TRUE(failed_start.take(a));
    ASSERT_TRUE(failed_start.take(PageImagePlan{"/out", "a", 3, "png"}));
  }
  EXPECT_TRUE(held->hold(a));
  EXPECT_TRUE(held->hold(PageImagePlan{"/out", "a", 3, "png"}));
}

TEST(HeldNames, NamingCountsPastHeldNames) {
  auto held = std::make_shared<HeldNames>();
  const fs::path folder = "/nowhere-on-this-machine";
  ReservedPaths first(held);
  ReservedPaths second(held);
  EXPECT_EQ(unique_output_path(folder, "tone", "mp3", first), folder / "tone.mp3");
  EXPECT_EQ(unique_output_path(folder, "tone", "mp3", second), folder / "tone (1).mp3");
  EXPECT_EQ(image_base_name(folder, "tone", 3, "png", first), "tone");
  EXPECT_EQ(image_base_name(folder, "tone", 3, "png", second), "tone (1)");
  // Nothing is held for a rendering of no pages, which makes no file.
  EXPECT_EQ(image_base_name(folder, "tone", 0, "png", second), "tone");
}

}  // namespace
}  // namespace tarvolin
