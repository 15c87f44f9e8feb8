#include "friendly_error.h"

#include <array>
#include <vector>

#include "utf8.h"

namespace tarvolin {

namespace {

struct Row {
  std::vector<std::string_view> phrases;
  std::string_view message;
  bool needs_hevc = false;
};

// Tried in order; the first row with a phrase in the text decides, wherever the phrase stands.
const std::array<Row, 8> kRows = {{
    {{"no space left"}, "Your disk is full. Free up some space and try again."},
    {{"permission denied", "operation not permitted"},
     "Tarvolin can't read or write this location. Choose another output folder in Settings."},
    {{"no such file or directory"}, "The file was moved or deleted."},
    {{"already exists"}, "A file with the same name already exists in the output folder."},
    {{"matches no streams", "does not contain any stream", "output file is empty"},
     "This file has no track that can be converted to the chosen format (for example, no audio)."},
    {{"invalid data found", "moov atom not found", "could not find codec parameters", "end of file"},
     "This file is damaged or isn't a supported media file."},
    {{"unknown encoder", "encoder not found"},
     "This format isn't available in this version of Tarvolin."},
    {{"cannot open", "error while opening encoder", "videotoolbox"},
     "This computer can't encode H.265 (HEVC). Turn off HEVC and try again.",
     true},
}};

// The last line with visible content, trimmed (a carriage return ending a line is white space
// too); empty when there is none.
std::string_view last_meaningful_line(std::string_view text) {
  std::size_t end = text.size();
  while (true) {
    std::size_t nl = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    std::size_t begin = nl == std::string_view::npos ? 0 : nl + 1;
    std::string_view trimmed = trim_white_space(text.substr(begin, end - begin));
    if (!trimmed.empty()) return trimmed;
    if (nl == std::string_view::npos) return {};
    end = nl;
  }
}

}  // namespace

std::string friendly_error(std::string_view raw) {
  // Tool output may hold bytes that are not UTF-8 (file names in other encodings); the message
  // ends up in JSON and in the database, which both need valid text.
  const std::string text = utf8_lossy(raw);
  const std::string lower = ascii_lower(text);
  for (const Row& row : kRows) {
    bool found = false;
    for (std::string_view phrase : row.phrases) found = found || lower.find(phrase) != std::string::npos;
    if (!found) continue;
    if (row.needs_hevc && lower.find("hevc") == std::string::npos) break;
    return std::string(row.message);
  }
  std::string_view line = last_meaningful_line(text);
  if (line.empty()) return "Conversion failed.";
  return "Conversion failed: " + std::string(line);
}

}  // namespace tarvolin
