// start_pdf through a real back end: every check in its order, and the job it queues.
#include "pdf/start_pdf.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine_helpers.h"
#include "job_files.h"
#include "job_queue.h"
#include "media/media_helpers.h"
#include "pdf/image_codec.h"
#include "pdf/pdf_helpers.h"

namespace tarvolin {
namespace {

using namespace testing;
using nlohmann::json;
namespace fs = std::filesystem;

class StartPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.state().exe_dir = engine_dir();
    write_letter_pdf(dir / "a.pdf", 3);
    write_letter_pdf(dir / "b.pdf", 2);
    write_letter_pdf(dir / "one.pdf", 1);
    write_test_pdf(dir / "none.pdf", {});
    write_file(dir / "bad.pdf", "text");
    write_file(dir / "notes.txt", "text");
    const uint8_t pixel[4] = {1, 2, 3, 255};
    ASSERT_TRUE(save_png({pixel, 1, 1, 4}, dir / "scan.png"));
    ASSERT_TRUE(save_jpeg({pixel, 1, 1, 4}, dir / "photo.JPEG", 75));
  }
  std::string p(const char* name) { return (dir / name).string(); }
  // Reads the request as the command does and runs the command.
  AppResult<nlohmann::ordered_json> start(const json& request) {
    auto read = deserialize_pdf_request(request);
    if (!read) return Err{AppError::msg("unreadable: " + read.error())};
    return backend.run(start_pdf(backend.app(), *read));
  }

  Backend backend;
  TempDir dir;
};

TEST_F(StartPdf, ChecksInTheirOrder) {
  std::vector<std::string> many_pdfs(501, p("one.pdf"));
  std::vector<std::string> many_images(501, p("scan.png"));
  std::vector<std::string> many_with_bad = many_images;
  many_with_bad[400] = p("notes.txt");
  std::string many_ranges = "1";
  for (int i = 0; i < 1000; ++i) many_ranges += ", 1";
  const std::pair<json, std::string> cases[] = {
      {{{"op", "merge"}, {"inputs", {p("bad.pdf")}}},
       "bad.pdf: This file is damaged or isn't a PDF."},
      {{{"op", "merge"}, {"inputs", {p("one.pdf")}}}, "Add at least two PDF files to merge."},
      {{{"op", "merge"}, {"inputs", json::array()}}, "Add at least two PDF files to merge."},
      {{{"op", "merge"}, {"inputs", many_pdfs}}, "You can merge up to 500 files at once."},
      {{{"op", "merge"}, {"inputs", {p("a.pdf"), p("gone.pdf")}}},
       "gone.pdf: Tarvolin can't read or write this file."},
      {{{"op", "split"}, {"input", p("one.pdf")}, {"ranges", "x"}},
       "This PDF has only one page, so there's nothing to split."},
      {{{"op", "split"}, {"input", p("none.pdf")}},
       "This PDF has only one page, so there's nothing to split."},
      {{{"op", "split"}, {"input", p("a.pdf")}, {"ranges", "2-9"}},
       "Page ranges look like \u201c1-3, 5, 8-10\u201d (this file has 3 pages)."},
      // Given ranges count towards the limit of files too.
      {{{"op", "split"}, {"input", p("a.pdf")}, {"ranges", many_ranges}},
       "That would create more than 1,000 files. Use page ranges instead."},
      {{{"op", "rotate"}, {"input", p("a.pdf")}, {"degrees", 45}, {"pages", "7"}},
       "Rotate by 90, 180 or 270 degrees."},
      {{{"op", "rotate"}, {"input", p("a.pdf")}, {"degrees", 90}, {"pages", "7"}},
       "Page ranges look like \u201c1-3, 5, 8-10\u201d (this file has 3 pages)."},
      {{{"op", "toImages"}, {"input", p("none.pdf")}, {"format", "png"}},
       "This PDF has no pages."},
      {{{"op", "toWord"}, {"input", p("none.pdf")}}, "This PDF has no pages."},
      {{{"op", "toText"}, {"input", p("none.pdf")}, {"format", "txt"}}, "This PDF has no pages."},
      {{{"op", "fromImages"}, {"inputs", json::array()}}, "Add at least one image."},
      {{{"op", "fromImages"}, {"inputs", {p("scan.png"), p("notes.txt")}}},
       "\u201cnotes.txt\u201d isn't a PNG or JPG image."},
      {{{"op", "fromImages"}, {"inputs", {p(".png")}}}, "\u201c.png\u201d isn't a PNG or JPG image."},
      {{{"op", "fromImages"}, {"inputs", many_images}}, "You can combine up to 500 images at once."},
      {{{"op", "fromImages"}, {"inputs", many_with_bad}},
       "\u201cnotes.txt\u201d isn't a PNG or JPG image."},
      {{{"op", "fromImages"}, {"inputs", {p("gone.png"), p("scan.png")}}},
       "gone.png: the file was moved or deleted."},
      {{{"op", "toText"}, {"input", dir.path().string()}, {"format", "txt"}},
       display_name(dir.path().string()) + ": Tarvolin can't read or write this file."},
  };
  for (const auto& [request, message] : cases) {
    auto started = start(request);
    ASSERT_FALSE(started) << request.dump();
    EXPECT_EQ(started.error().display(), message) << request.dump();
  }
  EXPECT_TRUE(backend.shell.events_named(kEventAdded).empty());
}

TEST_F(StartPdf, MissingOutputFolderComesFirstButTheLimitIsApplied) {
  backend.save_settings({{"outputDir", (dir / "nowhere").string()}, {"maxParallel", 3}});
  auto started = start({{"op", "merge"}, {"inputs", {p("bad.pdf")}}});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().display(),
            "The output folder doesn't exist. Choose another one in Settings.");
  EXPECT_EQ(backend.state().job_queue->limiter->limit.load(), 3u);
}

struct Queued {
  std::string name;
  std::string target;
  json request;
  std::vector<std::string> outputs;  // file names in the input's folder
};

TEST_F(StartPdf, QueuesOneJobWithNameTargetOutputsAndStoredRequest) {
  write_file(dir / "a.docx", "taken");
  std::vector<TestPage> long_doc(1001);
  write_test_pdf(dir / "long.pdf", long_doc);
  const json most_pdfs = std::vector<std::string>(500, p("one.pdf"));
  const std::pair<json, Queued> cases[] = {
      {{{"op", "merge"}, {"inputs", most_pdfs}},
       {"one.pdf + 499 more (merged)", "pdf", {{"inputs", most_pdfs}, {"op", "merge"}},
        {"one merged.pdf"}}},
      {{{"op", "merge"}, {"inputs", {p("a.pdf"), p("b.pdf"), p("a.pdf")}}},
       {"a.pdf + 2 more (merged)", "pdf",
        {{"inputs", {p("a.pdf"), p("b.pdf"), p("a.pdf")}}, {"op", "merge"}},
        {"a merged.pdf"}}},
      {{{"op", "split"}, {"input", p("a.pdf")}, {"ranges", "  "}},
       {"a.pdf (split into 3)", "pdf",
        {{"input", p("a.pdf")}, {"op", "split"}, {"ranges", nullptr}},
        {"a (page 1).pdf", "a (page 2).pdf", "a (page 3).pdf"}}},
      {{{"op", "split"}, {"input", p("a.pdf")}, {"ranges", " 1-1, 1 "}},
       {"a.pdf (split into 2)", "pdf", {{"input", p("a.pdf")}, {"op", "split"}, {"ranges", "1-1, 1"}},
        {"a (page 1).pdf", "a (page 1) (1).pdf"}}},
      {{{"op", "split"}, {"input", p("long.pdf")}, {"ranges", "1-500, 501-"}},
       {"long.pdf (split into 2)", "pdf",
        {{"input", p("long.pdf")}, {"op", "split"}, {"ranges", "1-500, 501-"}},
        {"long (pages 1-500).pdf", "long (pages 501-1001).pdf"}}},
      {{{"op", "rotate"}, {"input", p("a.pdf")}, {"degrees", 270}},
       {"a.pdf (rotated 270\u00b0)", "pdf",
        {{"degrees", 270}, {"input", p("a.pdf")}, {"op", "rotate"}, {"pages", nullptr}},
        {"a rotated.pdf"}}},
      {{{"op", "toImages"}, {"input", p("a.pdf")}, {"format", "png"}, {"dpi", 100}},
       {"a.pdf (3 pages)", "png",
        {{"dpi", 150}, {"format", "png"}, {"input", p("a.pdf")}, {"op", "toImages"}},
        {"a - 1.png", "a - 2.png", "a - 3.png"}}},
      {{{"op", "toImages"}, {"input", p("one.pdf")}, {"format", "jpg"}, {"dpi", 72}},
       {"one.pdf (1 page)", "jpg",
        {{"dpi", 72}, {"format", "jpg"}, {"input", p("one.pdf")}, {"op", "toImages"}},
        {"one - 1.jpg"}}},
      {{{"op", "fromImages"}, {"inputs", {p("photo.JPEG"), p("scan.png")}}},
       {"photo.JPEG + 1 more images", "pdf",
        {{"inputs", {p("photo.JPEG"), p("scan.png")}}, {"op", "fromImages"}, {"pageSize", "fit"}},
        {"photo.pdf"}}},
      {{{"op", "fromImages"}, {"inputs", {p("scan.png"), p("later.png")}}, {"pageSize", "a4"}},
       {"scan.png + 1 more images", "pdf",
        {{"inputs", {p("scan.png"), p("later.png")}}, {"op", "fromImages"}, {"pageSize", "a4"}},
        {"scan.pdf"}}},
      {{{"op", "toWord"}, {"input", p("a.pdf")}},
       {"a.pdf", "docx", {{"input", p("a.pdf")}, {"op", "toWord"}}, {"a (1).docx"}}},
      {{{"op", "toText"}, {"input", p("a.pdf")}, {"format", "html"}},
       {"a.pdf", "html", {{"format", "html"}, {"input", p("a.pdf")}, {"op", "toText"}}, {"a.html"}}},
  };
  // The outputs, planned before any job of this test runs and takes its names.
  for (const auto& [request, expected] : cases) {
    auto read = deserialize_pdf_request(request);
    ASSERT_TRUE(read);
    std::vector<uint32_t> counts;
    auto pages = [&](const std::string& path) {
      return path.ends_with("long.pdf") ? 1001u : path.ends_with("one.pdf") ? 1u
                                                                            : path.ends_with("b.pdf") ? 2u : 3u;
    };
    if (request.contains("inputs") && request["op"] == "merge")
      for (const auto& in : request["inputs"]) counts.push_back(pages(in));
    else if (request.contains("input"))
      counts.push_back(pages(request["input"]));
    auto spec = plan_pdf_job(*read, counts, Settings{}, engine_dir());
    ASSERT_TRUE(spec) << spec.error().display();
    std::vector<std::string> names;
    for (const auto& out : spec->outputs.paths) names.push_back(out.filename().string());
    if (const auto& images = spec->outputs.page_images)
      for (uint32_t page = 1; page <= images->count; ++page)
        names.push_back(images->page(page).filename().string());
    EXPECT_EQ(names, expected.outputs) << request.dump();
  }
  // The queued jobs: name, target, stored request and input.
  for (const auto& [request, expected] : cases) {
    auto started = start(request);
    ASSERT_TRUE(started) << request.dump() << ": " << started.error().display();
    const json added = backend.added(started->get<std::string>());
    ASSERT_FALSE(added.is_null());
    EXPECT_EQ(added["name"], expected.name) << request.dump();
    EXPECT_EQ(added["target"], expected.target) << request.dump();
    EXPECT_EQ(added["request"].dump(), expected.request.dump()) << request.dump();
    EXPECT_EQ(added["input"], request.contains("inputs") ? request["inputs"][0] : request["input"]);
  }
}

TEST_F(StartPdf, SplitOfAThousandAndOnePagesWithoutRanges) {
  write_test_pdf(dir / "long.pdf", std::vector<TestPage>(1001));
  auto started = start({{"op", "split"}, {"input", p("long.pdf")}});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().display(),
            "That would create more than 1,000 files. Use page ranges instead.");
  write_test_pdf(dir / "thousand.pdf", std::vector<TestPage>(1000));
  EXPECT_TRUE(start({{"op", "split"}, {"input", p("thousand.pdf")}}));
}

TEST_F(StartPdf, QueuedJobsRunToTheirOutputs) {
  TempDir out;
  backend.save_settings({{"outputDir", out.path().string()}, {"maxParallel", 2}});
  auto merged = start({{"op", "merge"}, {"inputs", {p("a.pdf"), p("b.pdf")}}});
  auto images = start({{"op", "fromImages"}, {"inputs", {p("scan.png"), p("photo.JPEG")}}});
  auto word = start({{"op", "toWord"}, {"input", p("a.pdf")}});
  ASSERT_TRUE(merged && images && word);
  json done = backend.wait_done(merged->get<std::string>());
  EXPECT_EQ(done["status"], "done") << done.dump();
  EXPECT_EQ(done["output"], (out / "a merged.pdf").string());
  EXPECT_EQ(pdfinfo(out / "a merged.pdf")->pages, 5);
  done = backend.wait_done(images->get<std::string>());
  EXPECT_EQ(done["status"], "done") << done.dump();
  EXPECT_TRUE(qpdf_check(out / "scan.pdf"));
  done = backend.wait_done(word->get<std::string>());
  EXPECT_EQ(done["status"], "failed") << done.dump();
}

// `count` Letter pages with a line of text each.
void write_text_pdf(const fs::path& path, int count) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  const std::string text = "BT /F1 12 Tf 72 700 Td (A line of text on this page.) Tj ET";
  for (int i = 0; i < count; ++i) {
    kids += std::to_string(objects.size() + 1) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                      "<< /F1 3 0 R >> >> /Contents " +
                      std::to_string(objects.size() + 2) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text +
                      "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
  write_raw_pdf(path, objects);
}

// A cancelled job removes what it made and nothing else: not the document an earlier job of the
// same input finished first, not a file the user put at one of its page names. Each job is held
// at its first progress report, inside its work, until the test has done what must happen
// meanwhile; so the order is the same however busy the machine is.
TEST_F(StartPdf, CancelRemovesOnlyWhatTheJobMade) {
  write_text_pdf(dir / "doc.pdf", 20);
  auto cancel = [&](const std::string& id) {
    return request_cancel(*backend.state().job_queue, id);
  };
  RecordingShell::Gate gate(backend.shell, kEventProgress);

  // Both wait behind the job that holds the only slot, so both have chosen their names before
  // either runs: "doc.docx" and "doc (1).docx", the first's name being held. Whichever runs
  // first is let through to its end; the other is cancelled inside its work after that.
  backend.save_settings({{"maxParallel", 1}});
  auto slot = backend.hold_the_slot();
  auto first = start({{"op", "toWord"}, {"input", p("doc.pdf")}});
  auto second = start({{"op", "toWord"}, {"input", p("doc.pdf")}});
  ASSERT_TRUE(first && second);
  const std::string ids[] = {first->get<std::string>(), second->get<std::string>()};
  slot.release();
  const std::optional<std::string> ran_first = gate.wait_held();
  ASSERT_TRUE(ran_first == ids[0] || ran_first == ids[1]);
  const std::string& ran_last = *ran_first == ids[0] ? ids[1] : ids[0];
  gate.let_through(*ran_first);
  json done = backend.wait_done(*ran_first);
  ASSERT_EQ(done["status"], "done") << done.dump();
  const fs::path document_path = done["output"].get<std::string>();
  const std::string document = read_file(document_path);
  ASSERT_EQ(gate.wait_held(), ran_last);
  ASSERT_TRUE(cancel(ran_last)) << "the job ended before it could be cancelled";
  gate.let_through(ran_last);
  EXPECT_EQ(backend.wait_done(ran_last)["status"], "cancelled");
  EXPECT_EQ(read_file(document_path), document);
  const fs::path names[] = {dir / "doc.docx", dir / "doc (1).docx"};
  for (const fs::path& name : names) EXPECT_EQ(fs::exists(name), name == document_path) << name;

  // A page name taken by the user while the job renders: the job's pages go, the user's stays.
  auto pages = start({{"op", "toImages"}, {"input", p("doc.pdf")}, {"format", "png"}, {"dpi", 72}});
  ASSERT_TRUE(pages);
  const std::string rendering = pages->get<std::string>();
  ASSERT_EQ(gate.wait_held(), rendering);
  EXPECT_TRUE(fs::exists(dir / "doc - 01.png"));
  write_file(dir / "doc - 20.png", "the user's");
  ASSERT_TRUE(cancel(rendering)) << "the rendering ended before it could be cancelled";
  gate.let_through(rendering);
  EXPECT_EQ(backend.wait_done(rendering)["status"], "cancelled");
  EXPECT_EQ(read_file(dir / "doc - 20.png"), "the user's");
  EXPECT_FALSE(fs::exists(dir / "doc - 01.png"));
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(kStagedMarker)) << entry.path();
}

// Names are chosen at the start and the files appear when the job runs: the same job started
// again while the first waits for its turn chooses names of its own, every page image included.
TEST_F(StartPdf, TheSameJobStartedTwiceGetsNamesOfItsOwn) {
  write_text_pdf(dir / "t.pdf", 3);
  struct Case {
    json request;
    std::vector<std::string> outputs;  // of both jobs, the first's before the second's
  };
  const Case cases[] = {
      {{{"op", "toText"}, {"input", p("t.pdf")}, {"format", "txt"}}, {"t (1).txt", "t.txt"}},
      {{{"op", "toImages"}, {"input", p("t.pdf")}, {"format", "png"}, {"dpi", 36}},
       {"t (1) - 1.png", "t (1) - 2.png", "t (1) - 3.png", "t - 1.png", "t - 2.png",
        "t - 3.png"}},
      {{{"op", "split"}, {"input", p("t.pdf")}, {"ranges", "1,2-3"}},
       {"t (page 1) (1).pdf", "t (page 1).pdf", "t (pages 2-3) (1).pdf", "t (pages 2-3).pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    TempDir out;
    backend.save_settings({{"outputDir", out.path().string()}, {"maxParallel", 1}});
    auto slot = backend.hold_the_slot();
    auto first = start(c.request);
    auto second = start(c.request);
    ASSERT_TRUE(first && second);
    slot.release();
    EXPECT_EQ(backend.wait_done(first->get<std::string>())["status"], "done");
    EXPECT_EQ(backend.wait_done(second->get<std::string>())["status"], "done");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.outputs);
  }
}

// A job that ended without its file gives the name back: the next start chooses it again.
TEST_F(StartPdf, AJobThatEndedGivesItsNamesBack) {
  write_text_pdf(dir / "t.pdf", 1);
  TempDir out;
  backend.save_settings({{"outputDir", out.path().string()}, {"maxParallel", 1}});
  const json request = {{"op", "toText"}, {"input", p("t.pdf")}, {"format", "txt"}};
  auto slot = backend.hold_the_slot();
  auto cancelled = start(request);
  ASSERT_TRUE(cancelled);
  ASSERT_TRUE(request_cancel(*backend.state().job_queue, cancelled->get<std::string>()));
  EXPECT_EQ(backend.wait_done(cancelled->get<std::string>())["status"], "cancelled");
  auto again = start(request);
  ASSERT_TRUE(again);
  slot.release();
  json done = backend.wait_done(again->get<std::string>());
  EXPECT_EQ(done["status"], "done") << done.dump();
  EXPECT_EQ(done["output"], (out / "t.txt").string());
}

// A page tree that claims pages it does not hold (a million in a few hundred bytes, two with one
// page, fifty with two): start_pdf plans with the number the file gives, and every job that
// relies on it fails naming the damaged input before it writes anything, never ending "done"
// with a page missing nor with the engine's bare error. A file without pages is not damaged.
TEST_F(StartPdf, APageCountTheFileDoesNotHoldFailsEarly) {
  auto write_claiming = [&](const char* name, int count, int held) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    for (int i = 0; i < held; ++i) kids += std::to_string(3 + i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) +
                      " >>");
    for (int i = 0; i < held; ++i)
      objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    write_raw_pdf(dir / name, objects);
  };
  write_claiming("claims.pdf", 1048574, 1);
  write_claiming("claims2.pdf", 2, 1);
  write_claiming("lists50.pdf", 50, 2);
  const std::string million =
      "claims.pdf: the file is damaged: it lists 1048574 pages but page 1048574 can't be read.";
  const std::string two = "claims2.pdf: the file is damaged: it lists 2 pages but page 2 can't be "
                          "read.";
  const std::string fifty = "lists50.pdf: the file is damaged: it lists 50 pages but page 50 "
                            "can't be read.";
  struct Case {
    json request;
    std::string name;  // the job as queued: the count is the file's own
    std::string error;  // empty: the job is done and its output written
  };
  const Case cases[] = {
      {{{"op", "toImages"}, {"input", p("claims.pdf")}, {"format", "png"}, {"dpi", 72}},
       "claims.pdf (1048574 pages)", million},
      {{{"op", "toImages"}, {"input", p("claims2.pdf")}, {"format", "png"}, {"dpi", 72}},
       "claims2.pdf (2 pages)", two},
      {{{"op", "split"}, {"input", p("claims2.pdf")}}, "claims2.pdf (split into 2)", two},
      {{{"op", "split"}, {"input", p("claims2.pdf")}, {"ranges", "1"}},
       "claims2.pdf (split into 1)", two},
      // Only the page that is there is turned, yet the document saved would still list two.
      {{{"op", "rotate"}, {"input", p("claims2.pdf")}, {"degrees", 90}, {"pages", "1"}},
       "claims2.pdf (rotated 90\u00b0)", two},
      // Every kind of job, the same words. A merge names the input that is damaged, here the
      // second after a sound one whose pages are already copied.
      {{{"op", "merge"}, {"inputs", {p("a.pdf"), p("lists50.pdf")}}}, "a.pdf + 1 more (merged)",
       fifty},
      {{{"op", "split"}, {"input", p("lists50.pdf")}}, "lists50.pdf (split into 50)", fifty},
      {{{"op", "rotate"}, {"input", p("lists50.pdf")}, {"degrees", 90}},
       "lists50.pdf (rotated 90\u00b0)", fifty},
      {{{"op", "toImages"}, {"input", p("lists50.pdf")}, {"format", "jpg"}, {"dpi", 72}},
       "lists50.pdf (50 pages)", fifty},
      {{{"op", "toWord"}, {"input", p("lists50.pdf")}}, "lists50.pdf", fifty},
      {{{"op", "toText"}, {"input", p("lists50.pdf")}, {"format", "txt"}}, "lists50.pdf", fifty},
      {{{"op", "toText"}, {"input", p("lists50.pdf")}, {"format", "html"}}, "lists50.pdf", fifty},
      // No pages listed and none held: nothing is missing, so the rotation is saved as it is.
      {{{"op", "rotate"}, {"input", p("none.pdf")}, {"degrees", 90}},
       "none.pdf (rotated 90\u00b0)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.dump());
    TempDir out;
    backend.save_settings({{"outputDir", out.path().string()}});
    auto started = start(c.request);
    ASSERT_TRUE(started) << started.error().display();
    EXPECT_EQ(backend.added(started->get<std::string>())["name"], c.name);
    json done = backend.wait_done(started->get<std::string>());
    if (c.error.empty()) {
      EXPECT_EQ(done["status"], "done") << done.dump();
      EXPECT_EQ(done["error"], nullptr);
      EXPECT_FALSE(fs::is_empty(out.path()));
    } else {
      EXPECT_EQ(done["status"], "failed");
      EXPECT_EQ(done["error"], c.error);
      EXPECT_TRUE(fs::is_empty(out.path()));
    }
  }
}

}  // namespace
}  // namespace tarvolin
