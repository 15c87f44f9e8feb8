// The engine with the real PDFium: where it is loaded from, how failures read, and probing.
#include "pdf/pdf_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "pdf/pdf_helpers.h"
#include "pdf/pdf_probe.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

using testing::engine_dir;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// What to place under the library's name in a candidate folder: nothing, a copy of the real
// library, a text file, or a directory.
enum class Put { Nothing, Library, Broken, Folder };

// The folder itself is always created, even for Nothing, so only the library entry inside it
// varies.
void put(const fs::path& folder, Put what) {
  fs::create_directories(folder);
  const fs::path target = folder / kPdfLibraryName;
  switch (what) {
    case Put::Nothing:
      break;
    case Put::Library:
      fs::copy_file(engine_dir() / kPdfLibraryName, target);
      break;
    case Put::Broken:
      write_file(target, "not a library");
      break;
    case Put::Folder:
      fs::create_directory(target);
      break;
  }
}

// Given a program folder, the loader looks in the sibling folder "Frameworks" first and in the
// program folder second. The first candidate that exists is the one used, whether it loads or not.
TEST(LoadPdfEngine, CandidateFoldersInOrder) {
  ASSERT_TRUE(fs::exists(engine_dir() / kPdfLibraryName))
      << "the build did not copy libpdfium.so beside the programs; run scripts/deps";
  struct Case {
    Put frameworks;
    Put beside;
    const char* error_start;  // null: loads
  };
  const Case cases[] = {
      {Put::Nothing, Put::Nothing, kEngineMissingMessage},
      {Put::Nothing, Put::Library, nullptr},
      // "../Frameworks" wins: a broken copy beside the program is never looked at.
      {Put::Library, Put::Broken, nullptr},
      // The first existing candidate is the library even when it cannot load.
      {Put::Broken, Put::Library, "Cannot load the PDF engine: "},
      {Put::Folder, Put::Library, "Cannot load the PDF engine: "},
      {Put::Nothing, Put::Broken, "Cannot load the PDF engine: "},
  };
  for (const Case& c : cases) {
    TempDir root;
    put(root / "Frameworks", c.frameworks);
    put(root / "bin", c.beside);
    // The bin folder is passed in; Frameworks is found as its sibling under the same root.
    auto engine = load_pdf_engine(root / "bin");
    // Labels each case with two digits, the Frameworks entry followed by the bin entry. For
    // example, a broken Frameworks copy with a library beside the program shows as 21.
    SCOPED_TRACE(static_cast<int>(c.frameworks) * 10 + static_cast<int>(c.beside));
    if (!c.error_start) {
      EXPECT_TRUE(engine) << engine.error();
    } else {
      ASSERT_FALSE(engine);
      // rfind with position 0 can only match at the start, so comparing its result with 0 tests
      // that the error begins with the expected text.
      EXPECT_EQ(engine.error().rfind(c.error_start, 0), 0u) << engine.error();
      // A failed load says why after the fixed start.
      if (c.error_start != std::string(kEngineMissingMessage)) {
        EXPECT_GT(engine.error().size(), std::string(c.error_start).size());
      }
    }
  }
  // An empty folder path yields no library and gives the missing-engine message.
  EXPECT_EQ(load_pdf_engine({}).error(), kEngineMissingMessage);
}

// The password, format and file kinds get plain sentences. Every I/O error gets the read/write
// sentence whatever its code (2 here). Other kinds fall through to "PDF error:
// PdfiumLibraryInternalError(kind)".
TEST(PdfErrorMessage, KindsToSentences) {
  using E = PdfEngineError;
  using I = E::Inner;
  const std::pair<E, const char*> cases[] = {
      {E::pdfium(I::PasswordError), "This PDF is protected with a password."},
      {E::pdfium(I::FormatError), "This file is damaged or isn't a PDF."},
      {E::pdfium(I::FileError), "This file is damaged or isn't a PDF."},
      {E::io(2), "Tarvolin can't read or write this file."},
      {E::pdfium(I::SecurityError), "PDF error: PdfiumLibraryInternalError(SecurityError)"},
      {E::pdfium(I::PageError), "PDF error: PdfiumLibraryInternalError(PageError)"},
      {E::pdfium(I::Unknown), "PDF error: PdfiumLibraryInternalError(Unknown)"},
  };
  for (const auto& [error, message] : cases) EXPECT_EQ(pdf_error_message(error), message);
  // PDFium's last-error codes 1 to 6 map one to one onto the kinds. Code 0 and any code outside
  // that range map to Unknown.
  const std::pair<unsigned long, I> codes[] = {{1, I::Unknown},       {2, I::FileError},
                                               {3, I::FormatError},   {4, I::PasswordError},
                                               {5, I::SecurityError}, {6, I::PageError},
                                               {0, I::Unknown},       {99, I::Unknown}};
  for (const auto& [code, inner] : codes) EXPECT_EQ(inner_from_last_error(code), inner) << code;
}

TEST(ProbePdf, PagesSizeAndFailures) {
  TempDir dir;
  testing::write_letter_pdf(dir / "three.pdf", 3);
  testing::write_test_pdf(dir / "none.pdf", {});
  // The locked copy is made from three.pdf, so a password is the only thing that differs from the
  // readable file.
  testing::write_protected_pdf(dir / "three.pdf", dir / "locked.pdf");
  write_file(dir / "notes.pdf", "just some text, not a PDF\n");
  // A PDF cut off half-way: the cross-reference table is gone.
  const std::string whole = testing::read_file(dir / "three.pdf");
  write_file(dir / "cut.pdf", whole.substr(0, whole.size() / 2));

  auto three = probe_pdf(engine_dir(), (dir / "three.pdf").string());
  ASSERT_TRUE(three) << three.error();
  EXPECT_EQ(three->pages, 3u);
  EXPECT_EQ(three->name, "three.pdf");
  // The reported size is the file's size on disk in bytes.
  EXPECT_EQ(three->size_bytes, fs::file_size(dir / "three.pdf"));
  // Comparing the dumps of ordered_json fixes the key order as well as the values: path, name,
  // pages, sizeBytes.
  EXPECT_EQ(pdf_info_to_json(*three).dump(),
            nlohmann::ordered_json({{"path", (dir / "three.pdf").string()},
                                    {"name", "three.pdf"},
                                    {"pages", 3},
                                    {"sizeBytes", fs::file_size(dir / "three.pdf")}})
                .dump());
  // A document with no pages probes without error as 0 pages, even though merging it fails.
  EXPECT_EQ(probe_pdf(engine_dir(), (dir / "none.pdf").string())->pages, 0u);

  const std::pair<const char*, const char*> failures[] = {
      {"locked.pdf", "This PDF is protected with a password."},
      {"notes.pdf", "This file is damaged or isn't a PDF."},
      {"missing.pdf", "Tarvolin can't read or write this file."},
  };
  for (const auto& [name, message] : failures) {
    auto probed = probe_pdf(engine_dir(), (dir / name).string());
    ASSERT_FALSE(probed) << name;
    EXPECT_EQ(probed.error(), message) << name;
  }
  // Cut half-way through, the file has lost its cross-reference table and reads as damaged, not as
  // an I/O failure.
  EXPECT_EQ(probe_pdf(engine_dir(), (dir / "cut.pdf").string()).error(),
            "This file is damaged or isn't a PDF.");
}

TEST(ProbePdfEntries, OrderLimitAndEntryForm) {
  TempDir dir;
  testing::write_letter_pdf(dir / "a.pdf", 2);
  // 501 copies of a.pdf, with the second replaced by a missing file, checking the limit and the
  // entry order together.
  std::vector<std::string> paths(501, (dir / "a.pdf").string());
  paths[1] = (dir / "gone.pdf").string();
  auto entries = probe_pdf_entries(engine_dir(), paths);
  // Only the first 500 paths get entries; the 501st is dropped.
  ASSERT_EQ(entries.size(), 500u);
  EXPECT_EQ(entries[0]["path"], paths[0]);
  EXPECT_EQ(entries[0]["info"]["path"], paths[0]);
  EXPECT_TRUE(entries[0]["error"].is_null());
  // Each entry carries path, info and error, and exactly one of info and error is null.
  EXPECT_TRUE(entries[1]["info"].is_null());
  EXPECT_EQ(entries[1]["error"], "Tarvolin can't read or write this file.");
  // The dump fixes the key order path, info, error. The error value is reused, so only the order
  // and the null info are checked.
  EXPECT_EQ(entries[1].dump(), nlohmann::ordered_json({{"path", paths[1]},
                                                       {"info", nullptr},
                                                       {"error", entries[1]["error"]}})
                                   .dump());
  // An empty list gives an empty JSON array, not null.
  EXPECT_EQ(probe_pdf_entries(engine_dir(), {}).dump(), "[]");
}

TEST(CountPdfPages, StopsAtTheFirstFailureWithItsName) {
  TempDir dir;
  testing::write_letter_pdf(dir / "a.pdf", 2);
  testing::write_letter_pdf(dir / "c.pdf", 4);
  // The counts come back in input order.
  auto counts = count_pdf_pages(engine_dir(), {(dir / "a.pdf").string(), (dir / "c.pdf").string()});
  ASSERT_TRUE(counts);
  EXPECT_EQ(*counts, (std::vector<uint32_t>{2, 4}));
  auto failed = count_pdf_pages(engine_dir(), {(dir / "a.pdf").string(),
                                               (dir / "b.pdf").string(), (dir / "c.pdf").string()});
  ASSERT_FALSE(failed);
  // The first failing input is named in the error, and no counts are returned for the inputs that
  // did open.
  EXPECT_EQ(failed.error(), "b.pdf: Tarvolin can't read or write this file.");
  // No inputs is a success with an empty list.
  EXPECT_TRUE(count_pdf_pages(engine_dir(), {})->empty());
}

// The argument's key and the command's name both appear in the fixed start. After it comes one of
// three reasons: a missing key, a wrong type, or a bytes payload where a value was expected.
TEST(ReadPathsArg, InvalidArgumentsTexts) {
  using nlohmann::json;
  EXPECT_EQ(read_paths_arg(CallBody(json{{"paths", {"a", "b"}}}), "paths", "probe_pdfs")->size(),
            2u);
  const std::pair<CallBody, const char*> cases[] = {
      {CallBody(json::object()),
       "invalid args `paths` for command `probe_pdfs`: command probe_pdfs missing required key "
       "paths"},
      {CallBody(json{{"paths", "a.pdf"}}),
       "invalid args `paths` for command `probe_pdfs`: invalid type: string \"a.pdf\", "
       "expected a sequence"},
      {CallBody(std::vector<uint8_t>{1, 2}),
       "invalid args `paths` for command `probe_pdfs`: command probe_pdfs expected a value for "
       "key paths but the IPC call used a bytes payload"},
  };
  for (const auto& [body, message] : cases)
    EXPECT_EQ(read_paths_arg(body, "paths", "probe_pdfs").error(), message);
}

}  // namespace
}  // namespace tarvolin

namespace tarvolin {
namespace {

// Damaged inputs: each gets its sentence or is repaired, never a crash or a hang, and the
// engine keeps working for the next file.
TEST(ProbePdf, DamagedInputs) {
  TempDir dir;
  testing::write_letter_pdf(dir / "good.pdf", 2);
  const std::string good = testing::read_file(dir / "good.pdf");
  // The cross-reference table points at the wrong places: PDFium rebuilds it from the objects.
  std::string shifted = good;
  // The first match is the table itself, which comes before the trailer's "startxref" line that
  // also ends in this text.
  const size_t xref = shifted.find("xref\n");
  // Overwrites the offset after "startxref" with the same number of 9s. For example, 1234 becomes
  // 9999. The file keeps its length but the offset points elsewhere.
  shifted.replace(shifted.find("startxref\n") + 10, std::to_string(xref).size(),
                  std::string(std::to_string(xref).size(), '9'));
  write_file(dir / "bad xref.pdf", shifted);
  // An object nested a hundred thousand arrays deep (which also moves every offset).
  std::string deep = good;
  // Inserts 200,000 bracket bytes into the catalog dictionary, pushing every later object past its
  // recorded offset.
  deep.insert(deep.find("/Type /Catalog"),
              "/Deep " + std::string(100000, '[') + std::string(100000, ']') + " ");
  write_file(dir / "deep.pdf", deep);
  // Cut short: before the cross-reference table, and in the middle of the objects.
  write_file(dir / "no xref.pdf", good.substr(0, good.find("xref\n")));
  write_file(dir / "half.pdf", good.substr(0, good.size() / 2));
  write_file(dir / "header only.pdf", "%PDF-1.7\n");
  // A named pipe that no one writes to: read as empty rather than waited on for ever.
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
  write_file(dir / "empty.pdf", "");

  // The variant holds a page count for files that must open and a sentence for files that must
  // fail.
  const std::pair<const char*, std::variant<uint32_t, const char*>> cases[] = {
      {"bad xref.pdf", 2u},
      {"deep.pdf", 2u},  // the parser gives up on the deep object, not on the file
      {"no xref.pdf", "This file is damaged or isn't a PDF."},
      {"half.pdf", "This file is damaged or isn't a PDF."},
      {"header only.pdf", "This file is damaged or isn't a PDF."},
      {"empty.pdf", "This file is damaged or isn't a PDF."},
      {"pipe.pdf", "This file is damaged or isn't a PDF."},
  };
  for (const auto& [name, expected] : cases) {
    auto probed = probe_pdf(engine_dir(), (dir / name).string());
    if (std::holds_alternative<uint32_t>(expected)) {
      ASSERT_TRUE(probed) << name << ": " << probed.error();
      EXPECT_EQ(probed->pages, std::get<uint32_t>(expected)) << name;
    } else {
      // The message is built only when the assertion fails, that is when probed holds a value, so
      // reading pages is valid there.
      ASSERT_FALSE(probed) << name << " reads with " << probed->pages << " pages";
      EXPECT_EQ(probed.error(), std::get<const char*>(expected)) << name;
    }
  }
  // The good file still probes after all the damaged ones, which shows the engine is still usable.
  EXPECT_EQ(probe_pdf(engine_dir(), (dir / "good.pdf").string())->pages, 2u);
}

}  // namespace
}  // namespace tarvolin
