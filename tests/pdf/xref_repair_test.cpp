#include "pdf/xref_repair.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/passed_fd.h"
#include "platform/staged_file.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

using testing::TempDir;

constexpr uint64_t k2G = uint64_t{1} << 31;
constexpr uint64_t k4G = uint64_t{1} << 32;
constexpr const char* kEol = "\r\n";
const std::string kTrailer = "trailer\r\n<</Size 4/Root 1 0 R>>\r\n";

struct Placed {
  int number;
  uint64_t offset;  // where "N 0 obj" really is; 0: nowhere
};

// A sparse file the way the engine writes one past 2 GiB: objects far apart with holes between
// (so no disk is used), then a table whose offsets are printed as signed 32-bit numbers (and
// wider than 20 bytes when negative), the trailer, and startxref with the true offset.
class LargePdf {
 public:
  explicit LargePdf(const TempDir& dir) : staged_(create(dir)) {}

  OutputFile& file() { return staged_.file(); }
  void put(uint64_t at, const std::string& text) {
    ASSERT_TRUE(file().write_at(at, text.data(), text.size()));
    length_ = std::max(length_, at + text.size());
  }
  // Objects 1.. at their offsets (the ones at 0 are written nowhere), the table at `xref_at` as
  // the engine writes it, and `end` after the trailer (by default startxref and %%EOF as the
  // engine writes them).
  uint64_t write(const std::vector<Placed>& objects, uint64_t xref_at,
                 std::optional<std::string> end = std::nullopt) {
    put(0, "%PDF-1.7\r\n");
    for (const Placed& object : objects)
      if (object.offset) put(object.offset, std::to_string(object.number) + " 0 obj\r\n<<>>\r\n");
    std::string table = "xref\r\n0 " + std::to_string(objects.size() + 1) + kEol +
                        "0000000000 65535 f" + kEol;
    for (const Placed& object : objects)
      table += wrapped(object.offset) + " 00000 n" + kEol;
    table += kTrailer;
    table += end.value_or(std::string("startxref") + kEol + std::to_string(xref_at) + kEol +
                          "%%EOF" + kEol);
    put(xref_at, table);
    return length_;
  }
  uint64_t length() { return std::filesystem::file_size(own_descriptor_path(file().descriptor())); }
  std::string read(uint64_t at, size_t size) {
    auto input = InputFile::open(own_descriptor_path(file().descriptor()));
    std::string text(size, '\0');
    EXPECT_TRUE(input && input->read_at(at, text.data(), size));
    return text;
  }

  // The offset as the engine prints it: its low 32 bits as a signed number.
  static std::string wrapped(uint64_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "%010d", static_cast<int32_t>(static_cast<uint32_t>(offset)));
    return text;
  }

 private:
  static StagedFile create(const TempDir& dir) {
    auto staged = StagedFile::create(dir / "big.pdf", ".t-");
    if (!staged) throw std::runtime_error("cannot create a file in " + dir.path().string());
    return std::move(*staged);
  }

  StagedFile staged_;
  uint64_t length_ = 0;
};

std::string entry(uint64_t offset) {
  char text[24];
  std::snprintf(text, sizeof text, "%010llu 00000 n\r\n", static_cast<unsigned long long>(offset));
  return text;
}

TEST(XrefRepair, WrappedOffsetsPointAgainAtTheirObjectsIn20ByteEntries) {
  struct Case {
    const char* what;
    std::vector<Placed> objects;
    uint64_t xref_at;
    std::string decoy = "";  // written just before offset 50
  };
  const std::vector<Case> cases = {
      {"objects and table past 2 GiB, written negative",
       {{1, 15}, {2, k2G + 100}, {3, k2G + 70000}},
       k2G + 90000},
      // Object 3 reads as 50: the bytes at 50 are a hole, the true one is 2^32 further on.
      {"past 4 GiB the written offset is small and positive",
       {{1, 15}, {2, k2G + 100}, {3, k4G + 50}},
       k4G + k2G + 10},
      // At 50 the file reads "3 0 obj", but as the end of another object's "13 0 obj".
      {"a number that only ends in the object's is another object",
       {{1, 15}, {2, k2G + 100}, {3, k4G + 50}},
       k4G + k2G + 10,
       "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    LargePdf pdf(dir);
    if (!c.decoy.empty()) pdf.put(50 - c.decoy.size(), c.decoy + "3 0 obj");
    const uint64_t length = pdf.write(c.objects, c.xref_at);
    ASSERT_TRUE(mend_large_pdf(pdf.file(), length));

    std::string expected = "xref\r\n0 4\r\n0000000000 65535 f\r\n";
    for (const Placed& object : c.objects) {
      expected += entry(object.offset);
      EXPECT_EQ(pdf.read(object.offset, 7), std::to_string(object.number) + " 0 obj");
    }
    expected += kTrailer + "startxref\r\n" + std::to_string(c.xref_at) + "\r\n%%EOF\r\n";
    EXPECT_EQ(pdf.read(c.xref_at, expected.size()), expected);
    EXPECT_EQ(pdf.length(), c.xref_at + expected.size());
  }
}

// A table it cannot make sense of fails the save rather than leaving a damaged file.
TEST(XrefRepair, RefusesWhatItCannotMakeSenseOf) {
  struct Case {
    const char* what;
    std::vector<Placed> objects;
    std::optional<std::string> end;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no startxref", {{1, 15}, {2, k2G + 100}}, "%%EOF\r\n", "no startxref"},
      {"startxref where no table is", {{1, 15}, {2, k2G + 100}}, "startxref\r\n16\r\n%%EOF\r\n",
       "no cross-reference table"},
      {"an entry whose object is not there", {{1, 15}, {2, 0}, {3, k2G + 100}}, std::nullopt,
       "object 2 is not where"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    LargePdf pdf(dir);
    const uint64_t length = pdf.write(c.objects, k2G + 90000, c.end);
    auto mended = mend_large_pdf(pdf.file(), length);
    ASSERT_FALSE(mended);
    EXPECT_NE(mended.error().find(c.message), std::string::npos) << mended.error();
  }
}

// Up to kMaxClassicOffset bytes every offset is written as it is: the file is not even looked at
// (a file without any table passes untouched); one byte more and it must hold a table.
TEST(XrefRepair, OnlyFilesLongerThanTheLargestClassicOffsetAreMended) {
  struct Case {
    uint64_t length;
    bool passes;  // false: it looked for the table, which is not there
  };
  const std::vector<Case> cases = {{kMaxClassicOffset, true}, {kMaxClassicOffset + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    TempDir dir;
    LargePdf pdf(dir);
    ASSERT_TRUE(pdf.file().truncate(c.length));
    EXPECT_EQ(bool(mend_large_pdf(pdf.file(), c.length)), c.passes);
    EXPECT_EQ(pdf.length(), c.length);
  }
}

}  // namespace
}  // namespace tarvolin
