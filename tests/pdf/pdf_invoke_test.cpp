// The PDF commands end to end through the developer tool: the real dispatcher, queue, runner
// and PDFium, seen as the lines the tool prints.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "media/media_helpers.h"
#include "pdf/image_codec.h"
#include "pdf/pdf_helpers.h"

namespace tarvolin {
namespace {

using namespace testing;
using nlohmann::json;
namespace fs = std::filesystem;

struct Invocation {
  int exit_code = -1;
  std::vector<json> lines;    // every line in order
  std::vector<json> replies;  // {"command":…,"reply"|"error":…} in call order
  std::map<std::string, json> done;  // job id -> "job://done" payload
};

Invocation invoke(const std::vector<std::string>& args) {
  auto run = run_dev_invoke(args);
  if (!run) throw std::runtime_error("tarvolin-dev is not built or could not start");
  Invocation result;
  result.exit_code = run->exit_code;
  result.lines = std::move(run->lines);
  for (const json& j : result.lines) {
    if (j.contains("command")) result.replies.push_back(j);
    if (j.value("event", "") == "job://done") result.done[j["payload"]["id"]] = j["payload"];
  }
  return result;
}

constexpr const char* kEngineMissing = "The PDF engine is missing. Reinstall Tarvolin.";

json request_arg(const json& request) { return {{"request", request}}; }

TEST(PdfInvoke, EveryOperationEndToEnd) {
  TempDir data, dir;
  write_letter_pdf(dir / "a.pdf", 3);
  write_letter_pdf(dir / "b.pdf", 2);
  const uint8_t pixel[4] = {9, 9, 9, 255};
  ASSERT_TRUE(save_png({pixel, 1, 1, 4}, dir / "dot.png"));
  auto p = [&](const char* name) { return (dir / name).string(); };
  const json calls[] = {
      {{"paths", {p("a.pdf"), p("gone.pdf")}}},
      request_arg({{"op", "merge"}, {"inputs", {p("a.pdf"), p("b.pdf")}}}),
      request_arg({{"op", "split"}, {"input", p("a.pdf")}, {"ranges", "1-2, 3"}}),
      request_arg({{"op", "rotate"}, {"input", p("a.pdf")}, {"degrees", 90}, {"pages", "2"}}),
      request_arg({{"op", "toImages"}, {"input", p("b.pdf")}, {"format", "jpg"}}),
      request_arg({{"op", "fromImages"}, {"inputs", {p("dot.png")}}, {"pageSize", "letter"}}),
  };
  std::vector<std::string> args = {"--data-dir", data.path().string(), "--exe-dir",
                                   engine_dir().string(), "probe_pdfs", calls[0].dump()};
  for (size_t i = 1; i < std::size(calls); ++i) {
    args.push_back("start_pdf");
    args.push_back(calls[i].dump());
  }
  Invocation run = invoke(args);
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.replies.size(), 6u);
  const json probed = run.replies[0]["reply"];
  EXPECT_EQ(probed[0]["info"]["pages"], 3);
  EXPECT_EQ(probed[1]["error"], "Tarvolin can't read or write this file.");
  ASSERT_EQ(run.done.size(), 5u);
  for (const auto& [id, done] : run.done) EXPECT_EQ(done["status"], "done") << done.dump();

  for (const char* name : {"a merged.pdf", "a (pages 1-2).pdf", "a (page 3).pdf",
                           "a rotated.pdf", "dot.pdf"})
    EXPECT_TRUE(qpdf_check(dir / name)) << name;
  EXPECT_EQ(pdfinfo(dir / "a merged.pdf")->pages, 5);
  EXPECT_EQ(pdfinfo(dir / "a rotated.pdf")->rotations, (std::vector<int>{0, 90, 0}));
  EXPECT_EQ(identify(dir / "b - 2.jpg")->width, 1275);  // 612 pt at 150 dpi
}

TEST(PdfInvoke, EngineMissingOrBrokenIsRememberedAndReported) {
  TempDir data, root;
  fs::create_directories(root / "bin");
  write_letter_pdf(root / "a.pdf", 2);
  const std::string a = (root / "a.pdf").string();
  const json probe = {{"paths", {a}}};
  const json split = request_arg({{"op", "split"}, {"input", a}});
  const json images = request_arg({{"op", "fromImages"}, {"inputs", {a + ".png"}}});

  Invocation missing = invoke({"--data-dir", data.path().string(), "--exe-dir",
                               (root / "bin").string(), "probe_pdfs", probe.dump(),
                               "start_pdf", split.dump(), "probe_pdfs", probe.dump(),
                               // A repeated key in the call's text is seen by the reader.
                               "start_pdf", R"({"request":{"op":"split","op":"merge"}})"});
  ASSERT_EQ(missing.replies.size(), 4u);
  EXPECT_EQ(missing.replies[0]["reply"][0]["error"], kEngineMissing);
  EXPECT_EQ(missing.replies[1]["error"], std::string("a.pdf: ") + kEngineMissing);
  EXPECT_EQ(missing.replies[2]["reply"][0]["error"], kEngineMissing);
  EXPECT_EQ(missing.replies[3]["error"],
            "invalid args `request` for command `start_pdf`: duplicate field `op`");

  // A broken library in ../Frameworks is the library: the working copy beside is not tried.
  fs::create_directories(root / "Frameworks");
  write_file(root / "Frameworks" / "libpdfium.so", "broken");
  fs::copy_file(engine_dir() / "libpdfium.so", root / "bin" / "libpdfium.so");
  write_file(root / "a.pdf.png", "x");
  Invocation broken = invoke({"--data-dir", data.path().string(), "--exe-dir",
                              (root / "bin").string(), "probe_pdfs", probe.dump(), "start_pdf",
                              images.dump()});
  ASSERT_EQ(broken.replies.size(), 2u);
  const std::string error = broken.replies[0]["reply"][0]["error"];
  EXPECT_EQ(error.rfind("Cannot load the PDF engine: ", 0), 0u) << error;
  // Images to PDF counts no pages: the job itself meets the engine and fails with its text.
  ASSERT_EQ(broken.done.size(), 1u);
  EXPECT_EQ(broken.done.begin()->second["error"], error);
}

// Two rendering jobs allowed to run side by side and a probe: the engine work of one job never
// interleaves with the other's, so each job's progress events, sent from inside its engine work,
// form one unbroken run. The probe's reply is sent only after it has let the engine go, so it
// can trail into the next job's run and marks no owner; it must still read the file whole.
TEST(PdfInvoke, EngineWorkRunsOneAfterAnother) {
  TempDir data, dir;
  write_letter_pdf(dir / "a.pdf", 40);
  write_letter_pdf(dir / "b.pdf", 40);
  const json settings = {{"settings", {{"maxParallel", 4}}}};
  const json first = request_arg({{"op", "toImages"}, {"input", (dir / "a.pdf").string()},
                                  {"format", "png"}, {"dpi", 72}});
  const json second = request_arg({{"op", "toImages"}, {"input", (dir / "b.pdf").string()},
                                   {"format", "png"}, {"dpi", 72}});
  const json probe = {{"paths", {(dir / "a.pdf").string()}}};
  Invocation run = invoke({"--data-dir", data.path().string(), "--exe-dir", engine_dir().string(),
                           "save_settings", settings.dump(), "start_pdf", first.dump(),
                           "start_pdf", second.dump(), "probe_pdfs", probe.dump()});
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.done.size(), 2u);
  // The sequence of engine owners, as the jobs' progress events show them.
  std::vector<std::string> owners;
  for (const json& line : run.lines) {
    if (line.value("event", "") != "job://progress") continue;
    const std::string owner = line["payload"]["id"];
    if (owners.empty() || owners.back() != owner) owners.push_back(owner);
  }
  std::set<std::string> seen;
  for (const std::string& owner : owners) {
    EXPECT_TRUE(seen.insert(owner).second) << "engine work interleaved: " << owner;
  }
  EXPECT_EQ(run.replies.back()["reply"][0]["info"]["pages"], 40);
}

}  // namespace
}  // namespace tarvolin
