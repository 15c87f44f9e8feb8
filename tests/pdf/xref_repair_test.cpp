#include "pdf/xref_repair.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "job_files.h"
#include "platform/passed_fd.h"
#include "platform/staged_file.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr uint64_t k2G = uint64_t{1} << 31;
constexpr uint64_t k4G = uint64_t{1} << 32;
constexpr uint64_t k10G = 10000000000;  // the first offset past a classic entry's ten digits

struct Placed {
  int number;
  uint64_t offset;  // where "N 0 obj" really is; 0: nowhere
};

// The offset as the engine prints it in a table entry: its low 32 bits as a signed number.
std::string wrapped(uint64_t offset) {
  char text[16];
  std::snprintf(text, sizeof text, "%010d", static_cast<int32_t>(static_cast<uint32_t>(offset)));
  return text;
}

// The trailer the engine writes for a new document of `objects` objects, as far as a classic
// table's mend is concerned.
std::string plain_trailer(size_t objects) {
  return "trailer\r\n<</Size " + std::to_string(objects + 1) + "/Root 1 0 R>>\r\n";
}

// How the engine's end of the file is written.
struct Ending {
  std::string trailer = "";  // empty: plain_trailer
  bool wrapped_startxref = false;  // the engine states the true offset; a mend must not rely on it
  std::optional<std::string> end = std::nullopt;  // in place of startxref and %%EOF
};

// A sparse file the way the engine writes one past 2 GiB: objects far apart with holes between
// (so no disk is used), then a table whose offsets are printed as signed 32-bit numbers (and
// wider than 20 bytes when negative), the trailer, and startxref.
class LargePdf {
 public:
  explicit LargePdf(const TempDir& dir) : staged_(create(dir)), file_(&staged_->file()) {}
  // Written into a file somebody else made.
  explicit LargePdf(OutputFile& file) : file_(&file) {}

  OutputFile& file() { return *file_; }
  void put(uint64_t at, const std::string& text) {
    ASSERT_TRUE(file().write_at(at, text.data(), text.size()));
    length_ = std::max(length_, at + text.size());
  }
  // The header, objects 1.. at their offsets (the ones at 0 are written nowhere), the table at
  // `xref_at` as the engine writes it, and the ending.
  uint64_t write(const std::vector<Placed>& objects, uint64_t xref_at, const Ending& ending = {},
                 const std::string& header = "%PDF-1.7") {
    put(0, header + "\r\n");
    for (const Placed& object : objects)
      if (object.offset) put(object.offset, std::to_string(object.number) + " 0 obj\r\n<<>>\r\n");
    std::string table =
        "xref\r\n0 " + std::to_string(objects.size() + 1) + "\r\n0000000000 65535 f\r\n";
    for (const Placed& object : objects) table += wrapped(object.offset) + " 00000 n\r\n";
    table += ending.trailer.empty() ? plain_trailer(objects.size()) : ending.trailer;
    const std::string stated =
        ending.wrapped_startxref
            ? std::to_string(static_cast<int32_t>(static_cast<uint32_t>(xref_at)))
            : std::to_string(xref_at);
    table += ending.end.value_or("startxref\r\n" + stated + "\r\n%%EOF\r\n");
    put(xref_at, table);
    return length_;
  }
  uint64_t length() { return fs::file_size(own_descriptor_path(file().descriptor())); }
  std::string read(uint64_t at, size_t size) {
    auto input = InputFile::open(own_descriptor_path(file().descriptor()));
    std::string text(size, '\0');
    EXPECT_TRUE(input && input->read_at(at, text.data(), size));
    return text;
  }

 private:
  static StagedFile create(const TempDir& dir) {
    auto staged = StagedFile::create(dir / "big.pdf", ".t-");
    if (!staged) throw std::runtime_error("cannot create a file in " + dir.path().string());
    return std::move(*staged);
  }

  std::optional<StagedFile> staged_;
  OutputFile* file_;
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
    std::vector<std::pair<uint64_t, std::string>> decoys = {};  // bytes inside other objects
    bool wrapped_startxref = false;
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
       {{49, "13 0 obj"}}},
      // Inside object 1 (a picture), 4 GiB before object 3, the bytes read " 3 0 obj"; object 2
      // comes after them, and object 3 after object 2.
      {"a picture reading as an object 4 GiB before it",
       {{1, 15}, {2, k2G}, {3, k4G + 1000}},
       k4G + k2G,
       {{999, " 3 0 obj\r\n<<>>\r\nendobj\r\n"}}},
      // The stated startxref is wrapped too: the table's true offset is written in its place.
      {"startxref stated negative", {{1, 15}, {2, k2G + 100}}, k2G + 90000, {}, true},
      {"startxref stated past 4 GiB", {{1, 15}, {2, k2G + 100}}, k4G + 90000, {}, true},
      // An "xref" among object 1's bytes 4 GiB below the table is never taken for it.
      {"a picture reading as the table 4 GiB before it",
       {{1, 15}, {2, k2G + 100}},
       k4G + 1000,
       {{1000, "xref\r\n0 1\r\n0000000000 65535 f\r\n"}}},
      // Each has one place only: that is where it is, whatever order they come in.
      {"objects out of the order of their numbers, each in one place",
       {{1, 15}, {2, k4G + 50}, {3, k2G + 100}},
       k4G + k2G},
      {"the largest offset a classic entry holds",
       {{1, 15}, {2, k2G + 100}, {3, kLargestClassicOffset}},
       kLargestClassicOffset + 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    LargePdf pdf(dir);
    for (const auto& [at, bytes] : c.decoys) pdf.put(at, bytes);
    const uint64_t length =
        pdf.write(c.objects, c.xref_at, {.wrapped_startxref = c.wrapped_startxref});
    auto mended = mend_large_pdf(pdf.file(), length);
    ASSERT_TRUE(mended) << mended.error();

    std::string expected =
        "xref\r\n0 " + std::to_string(c.objects.size() + 1) + "\r\n0000000000 65535 f\r\n";
    for (const Placed& object : c.objects) {
      expected += entry(object.offset);
      EXPECT_EQ(pdf.read(object.offset, 7), std::to_string(object.number) + " 0 obj");
    }
    expected += plain_trailer(c.objects.size()) + "startxref\r\n" + std::to_string(c.xref_at) +
                "\r\n%%EOF\r\n";
    EXPECT_EQ(pdf.read(c.xref_at, expected.size()), expected);
    EXPECT_EQ(pdf.length(), c.xref_at + expected.size());
    EXPECT_EQ(pdf.read(0, 10), "%PDF-1.7\r\n");
  }
}

// Past ten digits a classic entry cannot hold the offset: the table becomes a cross-reference
// stream in its place, numbered by the trailer's /Size and carrying the trailer's entries, and a
// header declaring less than 1.5 says 1.5.
TEST(XrefRepair, PastTenDigitsTheTableBecomesAStream) {
  const std::string trailer =
      "trailer\r\n<<\r\n/Root 1 0 R\r\n/Info 2 0 R\r\n/Size 4/ID[<0A1B><0A1B>]>>\r\n";
  // Type 1 byte, offset 5 bytes, generation 2 bytes; the last entry is the stream's own.
  const std::string entries = std::string("\x00\x00\x00\x00\x00\x00\xff\xff", 8) +
                              std::string("\x01\x00\x00\x00\x00\x0f\x00\x00", 8) +
                              std::string("\x01\x00\x80\x00\x00\x64\x00\x00", 8) +
                              std::string("\x01\x02\x54\x0b\xe4\x00\x00\x00", 8) +
                              std::string("\x01\x02\x54\x0b\xe4\x64\x00\x00", 8);
  const std::string expected =
      "4 0 obj\r\n<</Type/XRef/Size 5/W[1 5 2]/Index[0 4 4 1]/Root 1 0 R/Info 2 0 R"
      "/ID [<0A1B><0A1B>]/Length 40>>\r\nstream\r\n" +
      entries + "\r\nendstream\r\nendobj\r\nstartxref\r\n10000000100\r\n%%EOF\r\n";
  struct Case {
    const char* header;
    const char* mended_header;
  };
  const std::vector<Case> cases = {{"%PDF-1.7", "%PDF-1.7"}, {"%PDF-1.4", "%PDF-1.5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    TempDir dir;
    LargePdf pdf(dir);
    const uint64_t length = pdf.write({{1, 15}, {2, k2G + 100}, {3, k10G}}, k10G + 100,
                                      {.trailer = trailer, .wrapped_startxref = true}, c.header);
    auto mended = mend_large_pdf(pdf.file(), length);
    ASSERT_TRUE(mended) << mended.error();
    EXPECT_EQ(pdf.read(k10G + 100, expected.size()), expected);
    EXPECT_EQ(pdf.length(), k10G + 100 + expected.size());
    EXPECT_EQ(pdf.read(0, 10), std::string(c.mended_header) + "\r\n");
    EXPECT_EQ(pdf.read(k10G, 7), "3 0 obj");
  }
}

// A table it cannot make sense of, or an object it cannot place for certain, fails the save
// rather than leaving a damaged file.
TEST(XrefRepair, RefusesWhatItCannotMakeSenseOf) {
  struct Case {
    const char* what;
    std::vector<Placed> objects;
    uint64_t xref_at;
    Ending ending;
    const char* message;
    std::vector<std::pair<uint64_t, std::string>> decoys = {};
  };
  const std::vector<Case> cases = {
      {"no startxref", {{1, 15}, {2, k2G + 100}}, k2G + 90000, {.end = "%%EOF\r\n"},
       "no startxref"},
      {"startxref where no table is", {{1, 15}, {2, k2G + 100}}, k2G + 90000,
       {.end = "startxref\r\n16\r\n%%EOF\r\n"}, "no cross-reference table"},
      {"an entry whose object is not there", {{1, 15}, {2, 0}, {3, k2G + 100}}, k2G + 90000, {},
       "object 2 is not where"},
      // Object 2 may be longer than 4 GiB: a place in it that reads " 3 0 obj" 4 GiB before
      // object 3 fits just as well as object 3's own.
      {"a picture reading as an object where either could be it",
       {{1, 15}, {2, 500}, {3, k4G + 1000}}, k4G + k2G, {},
       "object 3 could be at more than one place", {{999, " 3 0 obj\r\n<<>>\r\nendobj\r\n"}}},
      {"a stream for a trailer naming an earlier table", {{1, 15}, {2, k2G + 100}, {3, k10G}},
       k10G + 100, {.trailer = "trailer\r\n<</Size 4/Root 1 0 R/Prev 116>>\r\n"},
       "its trailer holds /Prev"},
      {"a stream for a trailer that is no dictionary", {{1, 15}, {2, k2G + 100}, {3, k10G}},
       k10G + 100, {.trailer = "trailer\r\n<</Size 4/Root 1 0 R/ID[<0A1B>>>\r\n"},
       "its trailer could not be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    LargePdf pdf(dir);
    for (const auto& [at, bytes] : c.decoys) pdf.put(at, bytes);
    const uint64_t length = pdf.write(c.objects, c.xref_at, c.ending);
    auto mended = mend_large_pdf(pdf.file(), length);
    ASSERT_FALSE(mended);
    EXPECT_NE(mended.error().find(c.message), std::string::npos) << mended.error();
    EXPECT_EQ(mended.error().rfind("Couldn't complete the PDF past 2 GB: ", 0), 0u);
  }
}

// A save whose mend fails leaves nothing behind: neither the name nor its temporary.
TEST(XrefRepair, AFileThatCannotBeMendedIsNeverNamed) {
  TempDir dir;
  JobFiles files;
  const NewFileErrors<std::string> errors{[](int) { return std::string("not created"); },
                                          std::string("name taken"),
                                          [](int) { return std::string("not named"); }};
  auto saved = write_new_file(files, dir / "big.pdf", errors, [](OutputFile& file) {
    LargePdf pdf(file);
    pdf.put(999, " 3 0 obj\r\n<<>>\r\nendobj\r\n");
    return mend_large_pdf(file, pdf.write({{1, 15}, {2, 500}, {3, k4G + 1000}}, k4G + k2G));
  });
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("could be at more than one place"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_TRUE(files.made().empty());
}

// Up to kLargestUnwrappedOffset bytes every offset is written as it is: the file is not even
// looked at (a file without any table passes untouched); one byte more and it must hold a table.
TEST(XrefRepair, OnlyFilesLongerThanTheLargestUnwrappedOffsetAreMended) {
  struct Case {
    uint64_t length;
    bool passes;  // false: it looked for the table, which is not there
  };
  const std::vector<Case> cases = {{kLargestUnwrappedOffset, true},
                                   {kLargestUnwrappedOffset + 1, false}};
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
