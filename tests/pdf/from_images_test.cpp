// Images to PDF within the memory there is: when the document is written out and read back, and
// when a job is refused, with the real PDFium; the job's temporaries are watched as they are
// made (inotify).
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <future>
#include <random>
#include <regex>
#include <thread>

#include "job_files.h"
#include "media/media_helpers.h"
#include "pdf/image_codec.h"
#include "pdf/jpeg_helpers.h"
#include "pdf/pdf_helpers.h"
#include "pdf/pdf_work.h"
#include "support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
// Some rows here make allocations fail for real (an address-space limit): the sanitizer's
// allocator must then answer as the system's does, with nothing, rather than end the program.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace tarvolin {
namespace {

using testing::engine_dir;
using testing::JpegKind;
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
  // Going in, a picture takes its bitmap and five bytes a pixel as the engine copies it.
  constexpr uint64_t kGoingIn = kPicture + 100 * 100 * 5;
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
      // Four held and one going in take exactly what there is.
      {"memory, not the budget", false, uint64_t{1} << 40, kEngineShare + 4 * kPicture + kGoingIn,
       {0, 0, 0, 0, 0}},
      {"memory a byte short: written out before the last", false, uint64_t{1} << 40,
       kEngineShare + 4 * kPicture + kGoingIn - 1, {0, 0, 0, 0, 1}},
      {"three held and one going in", false, uint64_t{1} << 40,
       kEngineShare + 3 * kPicture + kGoingIn - 1, {0, 0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    TemporaryCount temporaries(out.path());
    FromImagesItem item{engine_dir(), plain_, out / "all.pdf", PdfPageSize::Fit};
    if (c.noise_first) item.inputs.insert(item.inputs.begin(), noise_);
    item.held_pixel_budget = c.budget;
    if (c.available) item.memory_available = [a = *c.available] { return a; };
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
  const uint64_t estimate = images_memory_estimate(item.inputs);
  ASSERT_EQ(estimate, kEngineShare + 512 * 512 * (4 + 5));
  item.memory_available = [estimate] { return estimate; };
  std::atomic<bool> cancel{false};
  auto done = run_from_images(item, [](double) {}, cancel);
  ASSERT_FALSE(done);
  std::smatch need;
  ASSERT_TRUE(std::regex_match(done.error(), need,
                               std::regex("2 images need about (\\d+) MB of memory to become one "
                                          "PDF, and 67 MB is available\\. Put fewer images into "
                                          "each PDF\\.")))
      << done.error();
  EXPECT_GT(std::stoi(need[1]), 67);
  EXPECT_EQ(temporaries.made(), 1);
  EXPECT_TRUE(fs::is_empty(out.path()));
}

// With no figure given, the job asks the system, whose address-space limit counts: a job that
// needs more than the limit leaves is refused before anything is decoded. Its need comes from
// the headers alone, also of a file larger than the memory left.
TEST_F(FromImagesMemory, RefusedUnderALoweredAddressSpaceLimit) {
  // A small JPEG followed by 64 MiB of bytes after its end (a hole in the file).
  const fs::path padded = dir_ / "padded.jpg";
  ASSERT_TRUE(testing::save_jpeg({std::vector<uint8_t>(16 * 16 * 4, 90).data(), 16, 16, 64},
                                 padded, 90));
  fs::resize_file(padded, fs::file_size(padded) + (uint64_t{64} << 20));
  for (const std::string& input : {plain_[0], padded.string()}) {
    SCOPED_TRACE(input);
    TempDir out;
    FromImagesItem item{engine_dir(), {input}, out / "one.pdf", PdfPageSize::Fit};
    const uint64_t need = images_memory_estimate(item.inputs);
    PdfOutcome done = ok_unit;
    {
      testing::AddressSpaceLimit limit(uint64_t{32} << 20);
      EXPECT_EQ(images_memory_estimate(item.inputs), need);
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
}

// What one picture needs at its peak, pinned per kind where a term of its own decides it: the
// engine's bitmap (four bytes a pixel) and the larger of what the engine's copy takes (five
// bytes a pixel) and what the decoder works with. A byte short of it the job is refused and leaves
// nothing; at it, the job is made.
TEST(FromImagesNeed, EachKindAtItsBoundary) {
  // 61 × 37 pixels: 2,257, so 9,028 bytes of bitmap; 8 × 5 blocks at full sampling.
  constexpr uint64_t kBitmap = 61 * 37 * 4;
  constexpr uint64_t kCopy = 61 * 37 * 5;
  auto colour = [](int x, int y, JSAMPLE* px) {
    for (int c = 0; c < 3; ++c) px[c] = static_cast<JSAMPLE>(x * 7 + y * 13 + c * 50);
  };
  auto grey = [](int x, int y, JSAMPLE* px) { px[0] = static_cast<JSAMPLE>(x * 3 + y * 5); };
  struct Case {
    const char* name;
    std::string jpeg;                 // the file, or
    std::vector<std::string> magick;  // the arguments of `convert` that make it, and
    std::string format;               // the format its output name is prefixed with
    uint64_t peak;
  };
  const Case cases[] = {
      // Every block's coefficients, two bytes a sample for three components at full sampling
      // (3 × 40 blocks × 128 bytes), and the rows: 10 rows of 64 samples a component, and one
      // upsampled row of 61 + 8 a component.
      {"progressive 4:4:4.jpg",
       testing::make_jpeg({JCS_RGB, JCS_YCbCr, true, true, 61, 37, 1, 1}, colour), {}, {},
       kBitmap + 3 * 40 * 128 + 3 * 10 * 64 + 3 * 69},
      // Luma at full sampling padded to 8 × 6 blocks, each chroma 4 × 3; luma's row group is
      // twice as tall (20 rows of 64), each chroma's 10 rows of 32; two upsampled rows each.
      {"progressive 4:2:0.jpg",
       testing::make_jpeg({JCS_RGB, JCS_YCbCr, true, true, 61, 37, 2, 2}, colour), {}, {},
       kBitmap + (48 + 12 + 12) * 128 + 20 * 64 + 2 * 10 * 32 + 3 * 2 * 69},
      // One component's coefficients and rows take less than the engine's copy.
      {"progressive grey.jpg",
       testing::make_jpeg({JCS_GRAYSCALE, JCS_GRAYSCALE, false, true, 61, 37, 1, 1}, grey), {}, {},
       kBitmap + kCopy},
      // Baseline: no coefficients kept, but a wide picture of one row is all rows (luma 20 of
      // 4,000 samples, chroma 10 of 2,000 each, upsampled rows 2 × 4,008 each).
      {"baseline 4:2:0 of one row.jpg",
       testing::make_jpeg({JCS_RGB, JCS_YCbCr, true, false, 4000, 1, 2, 2}, colour), {}, {},
       4000 * 4 + 20 * 4000 + 2 * 10 * 2000 + 3 * 2 * 4008},
      // 16 bits a sample, four samples: two scanlines of 8,000 bytes and a filter byte, and a
      // row of the output.
      {"rgba 16-bit of one row.png", {},
       {"-size", "1000x1", "xc:#00FF0080", "-depth", "16"}, "PNG64:",
       1000 * 4 + 2 * 8001 + 4000},
      {"grey with alpha.png", {}, {"-size", "61x37", "xc:#FFFFFF80", "-type", "GrayscaleAlpha"}, {},
       kBitmap + kCopy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir / c.name;
    if (c.magick.empty()) {
      testing::write_file(path, c.jpeg);
    } else {
      std::vector<std::string> args = c.magick;
      args.push_back(c.format + path.string());
      ASSERT_TRUE(testing::run_tool("convert", args));
    }
    const uint64_t need = kEngineShare + c.peak;
    ASSERT_EQ(images_memory_estimate({path.string()}), need);
    for (const uint64_t available : {need - 1, need}) {
      TempDir out;
      FromImagesItem item{engine_dir(), {path.string()}, out / "one.pdf", PdfPageSize::Fit};
      item.memory_available = [available] { return available; };
      std::atomic<bool> cancel{false};
      auto done = run_from_images(item, [](double) {}, cancel);
      if (available < need) {
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), images_memory_message(1, need, available));
        EXPECT_TRUE(fs::is_empty(out.path()));
      } else {
        ASSERT_TRUE(done) << done.error();
        EXPECT_TRUE(fs::exists(out / "one.pdf"));
      }
    }
  }
}

// Whether this job holds the engine now: another thread cannot take it.
bool engine_taken() {
  auto engine = get_pdf_engine(engine_dir());
  if (!engine) throw std::runtime_error(engine.error());
  std::mutex& lock = (*engine)->lock();
  return std::async(std::launch::async, [&lock] {
           if (!lock.try_lock()) return true;
           lock.unlock();
           return false;
         }).get();
}

// A job started while another PDF job holds the engine waits for it, and the memory it is judged
// on is what there is once it holds the engine: the other job's memory is given back by then.
// Here the memory read while the other job runs, or before this one holds the engine, is short.
TEST(FromImagesNeed, MemoryReadOnceTheEngineIsHeld) {
  TempDir dir;
  const fs::path picture = dir / "plain.png";
  save_picture(picture, 100, 128);
  const uint64_t need = images_memory_estimate({picture.string()});
  for (const uint64_t given_back : {need, need - 1}) {
    SCOPED_TRACE(given_back);
    TempDir out;
    std::atomic<bool> other_running{true};
    FromImagesItem item{engine_dir(), {picture.string()}, out / "one.pdf", PdfPageSize::Fit};
    item.memory_available = [&, given_back] {
      return !other_running && engine_taken() ? given_back : 0;
    };
    std::optional<PdfOutcome> done;
    {
      auto taken = lock_pdf_engine(engine_dir());
      ASSERT_TRUE(taken) << taken.error();
      std::optional<EngineSession> other(std::move(*taken));
      std::atomic<bool> cancel{false};
      std::thread job([&] { done = run_from_images(item, [](double) {}, cancel); });
      other_running = false;
      other.reset();
      job.join();
    }
    ASSERT_TRUE(done);
    if (given_back < need) {
      ASSERT_FALSE(*done);
      EXPECT_EQ(done->error(), images_memory_message(1, need, given_back));
      EXPECT_TRUE(fs::is_empty(out.path()));
    } else {
      EXPECT_TRUE(*done) << done->error();
    }
  }
}

// An allocation refused anywhere in the job ends it with the memory message and nothing left,
// even when the figure it was given promised plenty: the engine's bitmap, a decoder's buffers,
// and after a write-out. The address-space limit makes the refusals real.
TEST_F(FromImagesMemory, AllocationRefusedEndsWithTheMemoryMessage) {
  // 2,000 × 2,000: a bitmap of 16 MB, and a progressive 4:4:4 file's coefficients of 24 MB.
  testing::write_file(dir_ / "coefficients.jpg",
                      testing::make_jpeg({JCS_RGB, JCS_YCbCr, true, true, 2000, 2000, 1, 1},
                                         [](int x, int y, JSAMPLE* px) {
                                           px[0] = static_cast<JSAMPLE>(x);
                                           px[1] = static_cast<JSAMPLE>(y);
                                           px[2] = static_cast<JSAMPLE>(x ^ y);
                                         }));
  save_picture(dir_ / "large.png", 3000, 200);  // a bitmap of 36 MB
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
  };
  const Case cases[] = {
      {"the engine's bitmap", {(dir_ / "large.png").string()}},
      {"the decoder's coefficients", {(dir_ / "coefficients.jpg").string()}},
      {"after a write-out", {plain_[0], plain_[1], (dir_ / "coefficients.jpg").string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    TemporaryCount temporaries(out.path());
    FromImagesItem item{engine_dir(), c.inputs, out / "all.pdf", PdfPageSize::Fit};
    item.memory_available = [] { return uint64_t{1} << 40; };
    item.held_pixel_budget = 1;
    ASSERT_TRUE(get_pdf_engine(engine_dir()));  // loaded before the limit, as in a running program
    PdfOutcome done = ok_unit;
    {
      testing::AddressSpaceLimit limit(uint64_t{28} << 20);
      std::atomic<bool> cancel{false};
      done = run_from_images(item, [](double) {}, cancel);
    }
    ASSERT_FALSE(done);
    EXPECT_TRUE(std::regex_match(
        done.error(), std::regex(std::to_string(c.inputs.size()) +
                                 " images? needs? about .* of memory to become one PDF, and "
                                 ".* is available\\. Put fewer images into each PDF\\.")))
        << done.error();
    EXPECT_EQ(temporaries.made(), static_cast<int>(c.inputs.size()) - 1);  // the write-outs
    EXPECT_TRUE(fs::is_empty(out.path()));
  }
}

}  // namespace
}  // namespace tarvolin
