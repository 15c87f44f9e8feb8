// Images to PDF within the memory there is: when the document is written out and read back, and
// when a job is refused, with the real PDFium; the job's temporaries are watched as they are
// made (inotify).
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <random>
#include <regex>

#include "job_files.h"
#include "pdf/image_codec.h"
#include "pdf/pdf_helpers.h"
#include "pdf/pdf_work.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

using testing::engine_dir;
using testing::TempDir;
namespace fs = std::filesystem;

constexpr uint64_t kEngineShare = uint64_t{64} << 20;

// A picture of `side` × `side` pixels: one colour, or noise that no deflating makes smaller.
void save_picture(const fs::path& path, uint32_t side, std::optional<uint8_t> grey) {
  std::vector<uint8_t> pixels(size_t{side} * side * 4, 255);
  std::mt19937 random(side);
  for (size_t i = 0; i < pixels.size(); ++i)
    if (i % 4 != 3) pixels[i] = grey ? *grey : static_cast<uint8_t>(random());
  ASSERT_TRUE(testing::save_png({pixels.data(), side, side, size_t{side} * 4}, path));
}

// Counts the PDF temporaries made in a folder so far.
class TemporaryCount {
 public:
  explicit TemporaryCount(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_CREATE) < 0)
      throw std::runtime_error("the folder cannot be watched");
  }
  ~TemporaryCount() { ::close(fd_); }
  TemporaryCount(const TemporaryCount&) = delete;
  TemporaryCount& operator=(const TemporaryCount&) = delete;

  int made() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const std::string name = event->len ? event->name : "";
        if (name.starts_with(kStagedMarker) && name.ends_with(".pdf")) ++made_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return made_;
  }

 private:
  int fd_;
  int made_ = 0;
};

// Five one-colour pictures of 100 × 100 pixels (40,000 bytes each as the engine holds them), and
// one of noise, 512 × 512, whose document stays about as big as its pixels.
class FromImagesMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 0; k < 5; ++k) {
      const fs::path path = dir_ / ("plain" + std::to_string(k) + ".png");
      save_picture(path, 100, static_cast<uint8_t>(40 * k));
      plain_.push_back(path.string());
    }
    save_picture(dir_ / "noise.png", 512, std::nullopt);
    noise_ = (dir_ / "noise.png").string();
  }
  TempDir dir_;
  std::vector<std::string> plain_;
  std::string noise_;
};

// The document is written out before a picture when the pictures held since, with it, would pass
// the budget (a quarter of the memory beside the engine's share unless given), but not before
// they outweigh the document already written; and sooner when the job would not fit otherwise.
// Each row lists the write-outs made by the time each picture is reported.
TEST_F(FromImagesMemory, WrittenOutExactlyWhenDue) {
  constexpr uint64_t kPicture = 100 * 100 * 4;
  struct Case {
    const char* name;
    bool noise_first;
    std::optional<uint64_t> budget, available;
    std::vector<int> written_out;
  };
  const Case cases[] = {
      {"three pictures fit the budget", false, 3 * kPicture, {}, {0, 0, 0, 1, 1}},
      {"a byte less: two", false, 3 * kPicture - 1, {}, {0, 0, 1, 1, 2}},
      {"a byte less than two: one", false, 2 * kPicture - 1, {}, {0, 1, 2, 3, 4}},
      {"never past the budget", false, uint64_t{1} << 40, {}, {0, 0, 0, 0, 0}},
      {"the document written outweighs the budget", true, 1, {}, {0, 1, 1, 1, 1, 1}},
      {"the budget a quarter of the memory beside the engine's", false, {},
       kEngineShare + 4 * 3 * kPicture, {0, 0, 0, 1, 1}},
      {"a byte less", false, {}, kEngineShare + 4 * 3 * kPicture - 1, {0, 0, 1, 1, 2}},
      // Four held and one handed over (twice) take exactly what there is.
      {"memory, not the budget", false, uint64_t{1} << 40, kEngineShare + 6 * kPicture,
       {0, 0, 0, 0, 0}},
      {"memory a byte short: written out before the last", false, uint64_t{1} << 40,
       kEngineShare + 6 * kPicture - 1, {0, 0, 0, 0, 1}},
      {"three held and one handed over", false, uint64_t{1} << 40,
       kEngineShare + 5 * kPicture - 1, {0, 0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    TemporaryCount temporaries(out.path());
    FromImagesItem item{engine_dir(), plain_, out / "all.pdf", PdfPageSize::Fit};
    if (c.noise_first) item.inputs.insert(item.inputs.begin(), noise_);
    item.held_pixel_budget = c.budget;
    item.memory_available = c.available;
    std::vector<int> written_out;
    std::atomic<bool> cancel{false};
    auto done = run_from_images(item, [&](double) { written_out.push_back(temporaries.made()); },
                                cancel);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(written_out, c.written_out);
    // The save's own temporary, then nothing left but the output.
    EXPECT_EQ(temporaries.made(), c.written_out.back() + 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
    auto info = testing::pdfinfo(out / "all.pdf");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pages, static_cast<int>(item.inputs.size()));
  }
}

// Refused during the run, once the document written out shows that the next picture cannot fit:
// the same message, with the need as known then, and nothing left behind, the written-out
// temporary included.
TEST_F(FromImagesMemory, RefusedMidwayLeavesNothing) {
  TempDir out;
  TemporaryCount temporaries(out.path());
  // Enough for the larger picture alone, not beside the document that the first one became.
  FromImagesItem item{engine_dir(), {noise_, noise_}, out / "all.pdf", PdfPageSize::Fit};
  item.memory_available = images_memory_estimate(item.inputs);
  ASSERT_EQ(*item.memory_available, kEngineShare + 2 * 512 * 512 * 4);
  std::atomic<bool> cancel{false};
  auto done = run_from_images(item, [](double) {}, cancel);
  ASSERT_FALSE(done);
  std::smatch need;
  ASSERT_TRUE(std::regex_match(done.error(), need,
                               std::regex("2 images need about (\\d+) MB of memory to become one "
                                          "PDF, and 66 MB is available\\. Put fewer images into "
                                          "each PDF\\.")))
      << done.error();
  EXPECT_GT(std::stoi(need[1]), 66);
  EXPECT_EQ(temporaries.made(), 1);
  EXPECT_TRUE(fs::is_empty(out.path()));
}

// With no figure given, the job asks the system, whose address-space limit counts: a job that
// needs more than the limit leaves is refused before anything is decoded.
TEST_F(FromImagesMemory, RefusedUnderALoweredAddressSpaceLimit) {
  TempDir out;
  FromImagesItem item{engine_dir(), {plain_[0]}, out / "one.pdf", PdfPageSize::Fit};
  const uint64_t need = images_memory_estimate(item.inputs);
  PdfOutcome done = ok_unit;
  {
    testing::AddressSpaceLimit limit(uint64_t{32} << 20);
    std::atomic<bool> cancel{false};
    done = run_from_images(item, [](double) {}, cancel);
  }
  ASSERT_FALSE(done);
  std::smatch available;
  ASSERT_TRUE(std::regex_match(
      done.error(), available,
      std::regex("1 image needs about " + std::to_string((need + (1 << 20) - 1) >> 20) +
                 " MB of memory to become one PDF, and (\\d+) MB is available\\. Put fewer "
                 "images into each PDF\\.")))
      << done.error();
  EXPECT_LE(std::stoi(available[1]), 32);
  EXPECT_TRUE(fs::is_empty(out.path()));
}

}  // namespace
}  // namespace tarvolin
