#pragma once
// Probing PDFs: the page count and size of one file under the engine lock, the probe_pdfs
// reply, and the page counting of start_pdf.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "app.h"
#include "commands.h"
#include "result.h"

namespace tarvolin {

inline constexpr size_t kMaxPdfProbePaths = 500;

struct PdfInfo {
  std::string path;
  std::string name;
  uint32_t pages = 0;
  std::optional<uint64_t> size_bytes;
};

nlohmann::ordered_json pdf_info_to_json(const PdfInfo& info);

// Opens the file under the engine lock and reads its page count; the error is the message.
// Runs on the pool for blocking work.
Result<PdfInfo, std::string> probe_pdf(const std::filesystem::path& exe_dir,
                                       const std::string& path);

// The page counts in order, or "{display name}: {message}" of the first failure (the paths
// after it are not opened). Runs on the pool for blocking work.
Result<std::vector<uint32_t>, std::string> count_pdf_pages(const std::filesystem::path& exe_dir,
                                                           const std::vector<std::string>& paths);

// The ProbeEntry list for the first 500 paths, in order. Runs on the pool for blocking work.
nlohmann::ordered_json probe_pdf_entries(const std::filesystem::path& exe_dir,
                                         const std::vector<std::string>& paths);

// The list of path texts under `key`, or the invalid-arguments text.
ArgResult<std::vector<std::string>> read_paths_arg(const CallBody& body, std::string_view key,
                                                   std::string_view cmd);

// The folder the engine is loaded from: the application state's executable folder, or the
// running executable's own when the state is not there.
std::filesystem::path engine_exe_dir(App app);

}  // namespace tarvolin
