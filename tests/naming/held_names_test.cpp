#include "naming/reserved_paths.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

#include "support/test_support.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;

using Name = std::variant<fs::path, PageImagePlan>;

bool hold(HeldNames& held, const Name& name) {
  return std::visit([&](const auto& n) { return held.hold(n).has_value(); }, name);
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

// A name is held where it lands: another way to the same folder is the same name, and a job
// writes through the spelling it was given, whatever folder stands there when it runs.
TEST(HeldNames, ANameIsHeldForItsFolderHoweverTheFolderIsReached) {
  testing::TempDir dir;
  const fs::path real = dir / "real";
  const fs::path link = dir / "link";
  const fs::path other = dir / "other";
  fs::create_directory(real);
  fs::create_directory(other);
  fs::create_directory_symlink(real, link);
  const fs::path relative_real = fs::relative(real, fs::current_path());
  ASSERT_TRUE(relative_real.is_relative()) << relative_real;
  const PageImagePlan rendering{real, "r", 12, "png"};
  auto replace_real = [&] {
    fs::rename(real, dir / "old real");
    fs::create_directory(real);
  };
  struct Case {
    const char* what;
    Name held;
    Name asked;
    bool taken;
    std::function<void()> between = [] {};
  } cases[] = {
      {"through a link to the folder", real / "a.pdf", link / "a.pdf", true},
      {"through the link, held first", link / "a.pdf", real / "a.pdf", true},
      {"a relative spelling of the folder", real / "a.pdf", relative_real / "a.pdf", true},
      {"another folder", real / "a.pdf", other / "a.pdf", false},
      {"another name through the link", real / "a.pdf", link / "b.pdf", false},
      {"a page image through the link", rendering, link / "r - 07.png", true},
      {"the rendering through the link", rendering, PageImagePlan{link, "r", 40, "png"}, true},
      {"the rendering into another folder", rendering, PageImagePlan{other, "r", 12, "png"},
       false},
      {"the same spelling once the folder is replaced", real / "a.pdf", real / "a.pdf", true,
       replace_real},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeldNames held;
    ASSERT_TRUE(hold(held, c.held));
    c.between();
    EXPECT_EQ(hold(held, c.asked), !c.taken);
    fs::remove_all(dir / "old real");
  }
}

// The folder is known as it was when the name was chosen: a job's name goes back even when its
// folder has gone or been replaced by then.
TEST(HeldNames, ANameGoesBackWhateverBecameOfItsFolder) {
  testing::TempDir dir;
  const fs::path out = dir / "out";
  const struct {
    const char* what;
    bool there_at_first;
    std::function<void()> change;
  } cases[] = {
      {"removed", true, [&] { fs::remove_all(out); }},
      // Moved aside first, so the new folder cannot get the old one's number.
      {"replaced", true,
       [&] {
         fs::rename(out, dir / "gone");
         fs::create_directory(out);
         fs::remove_all(dir / "gone");
       }},
      {"made after the name was chosen", false, [&] { fs::create_directory(out); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out);
    if (c.there_at_first) fs::create_directory(out);
    HeldNames held;
    auto file = held.hold(out / "a.pdf");
    auto rendering = held.hold(PageImagePlan{out, "a", 3, "png"});
    ASSERT_TRUE(file && rendering);
    c.change();
    held.release(*file);
    held.release(*rendering);
    fs::create_directories(out);
    EXPECT_TRUE(held.hold(out / "a.pdf"));
    EXPECT_TRUE(held.hold(PageImagePlan{out, "a", 3, "png"}));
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
  auto again = held->hold(a);
  EXPECT_TRUE(again);
  if (again) held->release(*again);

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
