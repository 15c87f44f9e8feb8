/*
 * Builds the small PDF and image fixtures the tests need and wraps the outside tools that check
 * results. Hand-written PDFs all go through write_raw_pdf, which numbers the objects it is given
 * and adds a valid cross-reference table; the page and form writers only choose the object texts.
 * The tool wrappers run qpdf, pdfinfo or identify, turn a failed run into nullopt or an exception,
 * and pick values out of the printed text. Image decoding and saving go through the program's own
 * codec and JobFiles, so fixtures are written the way the program writes its own images.
 */
#include "pdf/pdf_helpers.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "job_files.h"
#include "media/media_helpers.h"
#include "support/test_support.h"

namespace tarvolin::testing {

namespace fs = std::filesystem;

fs::path engine_dir() { return fs::path(TARVOLIN_BINARY_DIR); }

// objects[i] becomes object i + 1, and the trailer always names object 1 as /Root, so objects[0]
// must be the catalog. Each offset is the byte position of "N 0 obj"; after the 9-byte header,
// object 1 sits at offset 9.
void write_raw_pdf(const fs::path& path, const std::vector<std::string>& objects,
                   const std::string& trailer) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // The table starts at object 0 with the usual free head entry, so it holds objects.size() + 1
  // entries.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    // Every entry must be exactly 20 bytes: 10 digits, space, 5 digits, space, "n", space,
    // newline, as in "0000000009 00000 n \n".
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  // `trailer` goes right before the closing " >>", so its entries must begin with a space.
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R" + trailer + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  write_file(path, out);
}

// Page i is object 3 + 2i and its content stream is 4 + 2i; with two pages, Kids is "3 0 R 5 0 R "
// and the contents are objects 4 and 6.
void write_test_pdf(const fs::path& path, const std::vector<TestPage>& pages) {
  std::vector<std::string> objects;
  const size_t n = pages.size();
  // 1: catalog, 2: page tree, then per page: the page and its content stream.
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < n; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  const std::string content = "0 0 1 rg 10 10 50 50 re f";
  for (size_t i = 0; i < n; ++i) {
    std::ostringstream page;
    page << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << pages[i].width << " "
         << pages[i].height << "] /Contents " << 4 + 2 * i << " 0 R";
    if (pages[i].rotate) page << " /Rotate " << pages[i].rotate;
    page << " >>";
    objects.push_back(page.str());
    // /Length counts only the bytes between "stream\n" and "\nendstream", which is exactly
    // content.size().
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
  }
  write_raw_pdf(path, objects);
}

void write_letter_pdf(const fs::path& path, int count) {
  // Default TestPage values make every page 612 × 792 pt with no /Rotate.
  write_test_pdf(path, std::vector<TestPage>(static_cast<size_t>(count)));
}

void write_form_pdf(const fs::path& path) {
  // The widget, object 4, appears both in the AcroForm /Fields and in the page's /Annots, and
  // /Helv in its /DA resolves through /DR to font object 5.
  write_raw_pdf(path,
                {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DA (/Helv 0 Tf 0 g) "
                 "/DR << /Font << /Helv 5 0 R >> >> >> >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
                 "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (HELLO) /F 4 /P 3 0 R "
                 "/Rect [50 600 500 700] /DA (/Helv 60 Tf 1 0 0 rg) >>",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

void write_protected_pdf(const fs::path& source, const fs::path& path) {
  // Password order is user "secret", then owner "owner", with 256-bit encryption; a failed run
  // throws instead of returning.
  if (!run_tool("qpdf", {"--encrypt", "secret", "owner", "256", "--", source.string(),
                         path.string()}))
    throw std::runtime_error("qpdf could not encrypt " + source.string());
}

std::optional<PdfInfoOutput> pdfinfo(const fs::path& path) {
  // The -f/-l range makes pdfinfo print per-page "size:" and "rot:" lines for up to 100000 pages.
  auto out = run_tool("pdfinfo", {"-f", "1", "-l", "100000", path.string()});
  if (!out) return std::nullopt;
  PdfInfoOutput info;
  std::istringstream lines(*out);
  for (std::string line; std::getline(lines, line);) {
    // rfind(prefix, 0) == 0 tests for a prefix; stoi skips the spaces after "Pages:".
    if (line.rfind("Pages:", 0) == 0) info.pages = std::stoi(line.substr(6));
    if (line.rfind("PDF version:", 0) == 0) {
      info.version = line.substr(12);
      info.version.erase(0, info.version.find_first_not_of(' '));
    }
    if (line.rfind("Page ", 0) == 0 && line.find(" rot:") != std::string::npos)
      info.rotations.push_back(std::stoi(line.substr(line.find("rot:") + 4)));
    if (line.rfind("Page ", 0) == 0 && line.find(" size:") != std::string::npos) {
      double w = 0, h = 0;
      // From "size: 612 x 792 pts" this reads (612, 792); if the scan fails, (0, 0) is still
      // appended.
      std::sscanf(line.c_str() + line.find("size:") + 5, "%lf x %lf", &w, &h);
      info.sizes.emplace_back(w, h);
    }
  }
  return info;
}

bool qpdf_check(const fs::path& path) {
  auto run = run_program("qpdf", {"--check", path.string()});
  if (!run) throw std::runtime_error("qpdf is not installed");
  return run->exit_code == 0;
}

Result<RgbaImage, std::string> decode_whole(Result<ImageDecoderPtr, std::string> opened) {
  if (!opened) return Err{std::move(opened).error()};
  ImageDecoder& decoder = **opened;
  RgbaImage image{decoder.width(), decoder.height(), {}};
  // Widening to size_t before multiplying keeps the product out of uint32_t; 1275 × 1650 gives
  // 8,415,000 bytes.
  image.pixels.resize(size_t{image.width} * image.height * 4);
  if (auto done = decoder.decode_rgba(image.pixels.data(), image.pixels.size()); !done)
    return Err{std::move(done).error()};
  return image;
}

namespace {

// Any failure returns false before commit, so the file never gets its final name.
bool save_image(const fs::path& path, Result<std::vector<uint8_t>, std::string> bytes) {
  if (!bytes) return false;
  JobFiles files;
  auto file = files.create(path);
  if (!file) return false;
  if (!file->file().write_all(bytes->data(), bytes->size())) return false;
  return files.commit(*file).ok();
}

}  // namespace

bool save_png(const RgbaView& image, const fs::path& path) {
  return save_image(path, encode_png(image));
}

bool save_jpeg(const RgbaView& image, const fs::path& path, int quality) {
  return save_image(path, encode_jpeg(image, quality));
}

std::optional<ImageHeader> identify(const fs::path& path) {
  // The "[0]" suffix makes identify read only the first frame; fields keep their defaults when the
  // output does not parse.
  auto out = run_tool("identify", {"-format", "%w %h %[channels]\n", path.string() + "[0]"});
  if (!out) return std::nullopt;
  ImageHeader header;
  std::istringstream words(*out);
  words >> header.width >> header.height >> header.type;
  return header;
}

}  // namespace tarvolin::testing
