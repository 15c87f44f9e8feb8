/*
 * Reads a PDF's page count and byte size and turns the results into reply data. probe_pdf opens
 * one file under the engine lock; probe_pdf_entries turns up to kMaxPdfProbePaths outcomes into a
 * ProbeEntry array; count_pdf_pages returns only counts and stops at the first failure.
 * read_paths_arg reads the command's path list, and engine_exe_dir gives the folder the engine is
 * loaded from.
 */
#include "pdf/pdf_probe.h"

#include <algorithm>

#include "naming/output_names.h"
#include "pdf/pdf_engine.h"
#include "platform/paths.h"
#include "probe_entry.h"
#include "record_reader.h"
#include "utf8.h"

namespace tarvolin {

namespace fs = std::filesystem;

nlohmann::ordered_json pdf_info_to_json(const PdfInfo& info) {
  // ordered_json keeps the keys in insertion order: path, name, pages, sizeBytes.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["path"] = info.path;
  out["name"] = info.name;
  out["pages"] = info.pages;
  // sizeBytes is null when the size couldn't be read, e.g. when the file vanished after it was
  // opened.
  out["sizeBytes"] = info.size_bytes ? nlohmann::ordered_json(*info.size_bytes) : nullptr;
  return out;
}

Result<PdfInfo, std::string> probe_pdf(const fs::path& exe_dir, const std::string& path) {
  // The lock is taken again for each file, so other engine users can run between two probes of a
  // list.
  auto engine = lock_pdf_engine(exe_dir);
  if (!engine) return Err{std::move(engine).error()};
  auto document = open_pdf(*engine, path);
  if (!document) return Err{std::move(document).error()};
  PdfInfo info;
  info.path = path;
  // A negative page count from PDFium is reported as 0 pages.
  info.pages = static_cast<uint32_t>(std::max(document->page_count(), 0));
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  // A failed size lookup is not an error: the probe still succeeds, without a size.
  if (!ec) info.size_bytes = size;
  const fs::path name = fs::path(path).filename();
  info.name = utf8_lossy(name.string());
  return info;
}

Result<std::vector<uint32_t>, std::string> count_pdf_pages(const fs::path& exe_dir,
                                                           const std::vector<std::string>& paths) {
  std::vector<uint32_t> counts;
  counts.reserve(paths.size());
  for (const std::string& path : paths) {
    // Each path opens and closes its own document and session, so only one file is open at a time.
    auto info = probe_pdf(exe_dir, path);
    if (!info) return Err{display_name(path) + ": " + info.error()};
    counts.push_back(info->pages);
  }
  return counts;
}

nlohmann::ordered_json probe_pdf_entries(const fs::path& exe_dir,
                                         const std::vector<std::string>& paths) {
  // Paths after the first kMaxPdfProbePaths get no entry, and a failed file still gets an entry
  // with its own outcome rather than ending the list.
  const size_t count = std::min(paths.size(), kMaxPdfProbePaths);
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (size_t i = 0; i < count; ++i) {
    entries.push_back(probe_entry(paths[i], probe_pdf(exe_dir, paths[i]), pdf_info_to_json));
  }
  return entries;
}

ArgResult<std::vector<std::string>> read_paths_arg(const CallBody& body, std::string_view key,
                                                   std::string_view cmd) {
  return read_arg(cmd, body, key, read_text_list);
}

fs::path engine_exe_dir(App app) {
  if (auto state = app.shell->state().get<AppState>()) return state->exe_dir;
  auto exe = current_exe();
  // An empty path here makes load_pdf_engine report the engine as missing.
  if (!exe) return {};
  return exe->parent_path();
}

}  // namespace tarvolin
