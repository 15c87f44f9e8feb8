#pragma once
// Helpers of the PDF tests: small PDFs written by hand at test time, the independent checkers
// (qpdf, pdfinfo), and the folder the engine is loaded from.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pdf/image_codec.h"

namespace tarvolin::testing {

// 8-bit RGBA pixels, rows of 4 × width bytes without gaps.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};
// The whole picture of an opened PNG or JPEG, decoded through ImageDecoder::decode_rgba into a
// buffer of its own, as the program decodes it; the error is the opening's or the decoding's.
Result<RgbaImage, std::string> decode_whole(Result<ImageDecoderPtr, std::string> opened);

// Writes a PNG or JPEG fixture as the program writes its images (a new file under a temporary
// name, then given its name); whether that worked.
bool save_png(const RgbaView& image, const std::filesystem::path& path);
bool save_jpeg(const RgbaView& image, const std::filesystem::path& path, int quality);

// Where the build put libpdfium.so beside the programs.
std::filesystem::path engine_dir();

struct TestPage {
  double width = 612;
  double height = 792;
  int rotate = 0;  // written as /Rotate when not 0 (any value, to test odd ones)
};
// Writes a PDF with one page per entry; each page has a blue 50 × 50 pt square at (10, 10).
void write_test_pdf(const std::filesystem::path& path, const std::vector<TestPage>& pages);
// Numbered objects 1, 2, … (1 the catalog) with a correct cross-reference table; `trailer`
// adds entries to the trailer (" /Info 9 0 R").
void write_raw_pdf(const std::filesystem::path& path, const std::vector<std::string>& objects,
                   const std::string& trailer = "");
// One US Letter page with an interactive text field holding "HELLO" in red and no appearance
// stream: only the form filler draws its value.
void write_form_pdf(const std::filesystem::path& path);
// `count` US Letter pages.
void write_letter_pdf(const std::filesystem::path& path, int count);
// A copy of `source` that needs the user password "secret" (made by qpdf).
void write_protected_pdf(const std::filesystem::path& source, const std::filesystem::path& path);

// What pdfinfo reports; nothing when it refuses the file.
struct PdfInfoOutput {
  int pages = 0;
  std::string version;
  std::vector<int> rotations;  // per page
  std::vector<std::pair<double, double>> sizes;  // per page, points
};
std::optional<PdfInfoOutput> pdfinfo(const std::filesystem::path& path);
// Whether qpdf --check finds the file sound (exit code 0).
bool qpdf_check(const std::filesystem::path& path);

// A PNG or JPEG header read by ImageMagick's identify: "width height channels".
struct ImageHeader {
  int width = 0;
  int height = 0;
  std::string type;  // identify's %[channels], e.g. "srgba" or "srgb"
};
std::optional<ImageHeader> identify(const std::filesystem::path& path);

}  // namespace tarvolin::testing
