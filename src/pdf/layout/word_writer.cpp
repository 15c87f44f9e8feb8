/*
 * Writes the analysed document as a Word package: WordprocessingML parts zipped together.
 * document_xml walks the blocks into the body markup and collects, in order, each picture that has
 * PNG bytes. The count of those pictures then decides the png content type, the image
 * relationships rIdImg1 onward and the media/imageN.png part names, so document_xml must run
 * before those parts are built. The other parts are fixed text, apart from a time stamp.
 * write_word_file lists every part as a pointer into its local strings or into the document's own
 * picture bytes, and passes them to the zip writer inside save_new_file.
 */
#include "pdf/layout/word_writer.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "naming/output_names.h"
#include "pdf/layout/float_order.h"
#include "pdf/layout/zip_package.h"
#include "pdf/pdf_work.h"
#include "pdf/saturate.h"
#include "platform/file.h"
#include "utf8.h"

namespace tarvolin {

namespace {

// Declared on the document root: w for text, r for relationship ids, and wp, a and pic for the
// inline picture drawings that append_picture writes.
constexpr std::string_view kWordNs =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";

constexpr std::string_view kXmlDecl =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The template with "{0}", "{1}", … replaced by the arguments.
std::string fill(std::string_view pattern, std::initializer_list<std::string> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  // Only single-digit placeholders {0} to {9} are recognised, and one may appear many times; a
  // digit past the argument count is copied literally. Example: Heading{0} with argument 2 gives
  // Heading2.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
        pattern[i + 1] >= '0' && pattern[i + 1] <= '9') {
      std::size_t n = static_cast<std::size_t>(pattern[i + 1] - '0');
      if (n < args.size()) {
        out += *(args.begin() + n);
        i += 2;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

std::string str(auto n) { return std::to_string(n); }

float smaller_of(float a, float b) {
  // A NaN on either side yields the other value, so a NaN ratio falls back to 1 wherever this caps
  // a scale at 1.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? a : b;
}

bool xml_allowed(char32_t c) {
  // These are the characters XML 1.0 admits; xml_text drops any others, such as a form feed,
  // because they cannot appear in XML even when escaped.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void append_paragraph(std::string& xml, const ParagraphBlock& para) {
  xml += "<w:p>";
  // The property element is written only when there is a style or an alignment to set; HeadingN
  // refers to one of the three heading styles in styles_xml.
  if (para.heading || para.centred) {
    xml += "<w:pPr>";
    if (para.heading) xml += fill("<w:pStyle w:val=\"Heading{0}\"/>", {str(*para.heading)});
    if (para.centred) xml += "<w:jc w:val=\"center\"/>";
    xml += "</w:pPr>";
  }
  add_runs(xml, para.runs);
  xml += "</w:p>";
}

void append_table(std::string& xml, const TableBlock& table, float text_width) {
  float sum = 0;
  for (float w : table.col_widths) sum += w;
  // Columns are scaled down to the text width and never widened, and their lengths are in twips,
  // 20 per point. Example: columns of 300 and 200 pt with a text width of 468 give scale 0.936 and
  // grid widths of 5616 and 3744.
  const float total = larger_of(sum, 1.0f);
  const float scale = smaller_of(text_width / total, 1.0f);
  std::vector<uint32_t> grid;
  for (float w : table.col_widths) grid.push_back(round_saturate<uint32_t>(w * scale * 20));

  xml += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:jc w:val=\"left\"/><w:tblBorders>";
  // All four outer edges, and the lines between rows and between columns, get the same thin single
  // black line.
  for (const char* edge : {"top", "left", "bottom", "right", "insideH", "insideV"})
    xml += fill("<w:{0} w:val=\"single\" w:sz=\"2\" w:space=\"0\" w:color=\"000000\"/>", {edge});
  xml += "</w:tblBorders></w:tblPr><w:tblGrid>";
  for (uint32_t w : grid) xml += fill("<w:gridCol w:w=\"{0}\"/>", {str(w)});
  xml += "</w:tblGrid>";
  for (const auto& row : table.rows) {
    xml += "<w:tr>";
    // Each row writes at most as many cells as the grid has columns, and cells past that are left
    // out. Every cell holds one paragraph, which a table cell needs even when it is empty.
    for (std::size_t c = 0; c < row.size() && c < grid.size(); ++c) {
      xml += fill("<w:tc><w:tcPr><w:tcW w:w=\"{0}\" w:type=\"dxa\"/></w:tcPr><w:p>",
                  {str(grid[c])});
      add_runs(xml, row[c]);
      xml += "</w:p></w:tc>";
    }
    xml += "</w:tr>";
  }
  xml += "</w:tbl>";
}

void append_picture(std::string& xml, const LayoutImage& image, float text_width, std::size_t n) {
  // A picture wider than the text width is shrunk to fit it and never enlarged, and its sizes are
  // converted to EMU at 12700 per point. Example: 600 × 300 pt with a text width of 468 scales by
  // 0.78 to 5943600 × 2971800.
  const float scale = smaller_of(text_width / larger_of(image.width_pt, 1.0f), 1.0f);
  const int64_t cx = round_saturate<int64_t>(image.width_pt * scale * 12700);
  const int64_t cy = round_saturate<int64_t>(image.height_pt * scale * 12700);
  // n, which starts at 1, serves as the drawing id, as the picture name and in the rIdImgN
  // relationship id that document_rels_xml declares with the same numbering.
  xml += fill(
      "<w:p><w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
      "<wp:extent cx=\"{0}\" cy=\"{1}\"/><wp:docPr id=\"{2}\" name=\"Picture {2}\"/>"
      "<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
      "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
      "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"{2}\" name=\"image{2}.png\"/><pic:cNvPicPr/>"
      "</pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rIdImg{2}\"/><a:stretch><a:fillRect/>"
      "</a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
      "<a:ext cx=\"{0}\" cy=\"{1}\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"
      "</pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>",
      {str(cx), str(cy), str(n)});
}

std::string content_types_xml(bool has_images) {
  std::string xml(kXmlDecl);
  xml +=
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  // The png type is declared only when at least one picture is written.
  if (has_images) xml += "<Default Extension=\"png\" ContentType=\"image/png\"/>";
  xml +=
      "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
      "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
      "<Override PartName=\"/docProps/core.xml\" "
      "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
      "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
      "</Types>";
  return xml;
}

std::string package_rels_xml() {
  std::string xml(kXmlDecl);
  // The three root relationships point to the main document and the two property parts; their
  // targets match the part names that write_word_file zips.
  xml +=
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/officeDocument\" Target=\"word/document.xml\"/>"
      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/"
      "relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
      "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/extended-properties\" Target=\"docProps/app.xml\"/>"
      "</Relationships>";
  return xml;
}

std::string document_rels_xml(std::size_t images) {
  std::string xml(kXmlDecl);
  // rIdStyles links styles.xml, and rIdImg1 to rIdImgN point at media/imageN.png relative to the
  // word folder. This matches the numbering in document_xml and the part names in write_word_file.
  xml +=
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rIdStyles\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
      "2006/relationships/styles\" Target=\"styles.xml\"/>";
  for (std::size_t n = 1; n <= images; ++n)
    xml += fill(
        "<Relationship Id=\"rIdImg{0}\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
        "2006/relationships/image\" Target=\"media/image{0}.png\"/>",
        {str(n)});
  xml += "</Relationships>";
  return xml;
}

std::string core_xml() {
  // The system clock counts UTC, so the stamp is written with a Z, as year-month-dayThh:mm:ss;
  // created and modified get the same value.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const auto day = std::chrono::floor<std::chrono::days>(now);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(now - day);
  char stamp_buf[32];
  std::snprintf(stamp_buf, sizeof stamp_buf, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  const std::string stamp = stamp_buf;
  std::string xml(kXmlDecl);
  xml += fill(
      "<cp:coreProperties "
      "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
      "<dcterms:created xsi:type=\"dcterms:W3CDTF\">{0}</dcterms:created>"
      "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">{0}</dcterms:modified>"
      "</cp:coreProperties>",
      {stamp});
  return xml;
}

std::string app_xml() {
  std::string xml(kXmlDecl);
  xml +=
      "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-"
      "properties\"><Application>Tarvolin</Application></Properties>";
  return xml;
}

// The pointer into s stays valid only while s lives unchanged; write_word_file keeps every such
// string local until the package is written.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

WordPage word_page(const LayoutDoc& doc) {
  WordPage page;
  // Twips are points × 20, and each side is at least 200 pt. The text width is the page width less
  // the two 72 pt margins that document_xml writes, and at least 144 pt. Example: a 612 pt page is
  // 12240 twips wide with 468 pt of text width.
  page.width_twips = round_saturate<uint32_t>(larger_of(doc.width, 200) * 20);
  page.height_twips = round_saturate<uint32_t>(larger_of(doc.height, 200) * 20);
  page.text_width = larger_of(doc.width - 144, 144);
  return page;
}

uint32_t half_points(float size) {
  // Word sizes are in half points, so 11 pt gives 22; a size of 0, meaning unknown, still gets the
  // smallest value, 2.
  return std::max<uint32_t>(round_saturate<uint32_t>(size * 2), 2);
}

std::string xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    Utf8Char ch = decode_utf8(text, i);
    // Malformed bytes become U+FFFD, characters XML cannot carry are dropped, and the four markup
    // characters are escaped; everything else is copied in its original encoding.
    if (!ch.valid) {
      out += "\uFFFD";
    } else if (xml_allowed(ch.code)) {
      switch (ch.code) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.append(text.substr(i, ch.length));
      }
    }
    i += ch.length;
  }
  return out;
}

void add_runs(std::string& paragraph, const std::vector<TextRun>& runs) {
  for (const TextRun& run : runs) {
    // Every run carries its own size. The cs forms repeat bold, italic and size for complex
    // scripts, and preserve keeps leading and trailing spaces inside the text element.
    const uint32_t h = half_points(run.size);
    paragraph += "<w:r><w:rPr>";
    if (run.bold) paragraph += "<w:b/><w:bCs/>";
    if (run.italic) paragraph += "<w:i/><w:iCs/>";
    paragraph += fill("<w:sz w:val=\"{0}\"/><w:szCs w:val=\"{0}\"/></w:rPr>", {str(h)});
    paragraph += "<w:t xml:space=\"preserve\">" + xml_text(run.text) + "</w:t></w:r>";
  }
}

std::string document_xml(const LayoutDoc& doc, std::vector<const LayoutImage*>& images) {
  const WordPage page = word_page(doc);
  std::string xml(kXmlDecl);
  xml += "<w:document ";
  xml += kWordNs;
  xml += "><w:body>";
  for (const Block& block : doc.blocks) {
    if (const auto* para = std::get_if<ParagraphBlock>(&block)) {
      append_paragraph(xml, *para);
    } else if (const auto* table = std::get_if<TableBlock>(&block)) {
      append_table(xml, *table, page.text_width);
    } else if (const auto* image = std::get_if<ImageBlock>(&block)) {
      // A picture kept for its place only has nothing to show.
      if (image->image.png.empty()) continue;
      // images is appended to, never cleared, and its size after the push numbers this picture
      // from 1; the caller reads the list afterwards to build the relationships and the media
      // parts.
      images.push_back(&image->image);
      append_picture(xml, image->image, page.text_width, images.size());
    } else {
      // Any other block is a page break, written as a paragraph holding only a page break.
      xml += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    }
  }
  // Margins of 1440 twips, or 72 pt, on every side match the 144 pt that word_page subtracts from
  // the text width.
  xml += fill(
      "<w:sectPr><w:pgSz w:w=\"{0}\" w:h=\"{1}\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
      "w:bottom=\"1440\" w:left=\"1440\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/>"
      "</w:sectPr></w:body></w:document>",
      {str(page.width_twips), str(page.height_twips)});
  return xml;
}

std::string styles_xml() {
  std::string xml(kXmlDecl);
  xml +=
      "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
      "<w:name w:val=\"Normal\"/>"
      "<w:qFormat/></w:style>";
  // The heading sizes are in half points: 16, 13 and 11 pt.
  const std::pair<int, int> headings[] = {{1, 32}, {2, 26}, {3, 22}};
  for (auto [level, size] : headings)
    xml += fill(
        "<w:style w:type=\"paragraph\" w:styleId=\"Heading{0}\"><w:name w:val=\"Heading {0}\"/>"
        "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
        "<w:rPr><w:b/><w:bCs/><w:sz w:val=\"{1}\"/><w:szCs w:val=\"{1}\"/></w:rPr></w:style>",
        {str(level), str(size)});
  xml += "</w:styles>";
  return xml;
}

Status<std::string> write_word_file(const LayoutDoc& doc, const std::filesystem::path& output,
                                    JobFiles& files) {
  std::vector<const LayoutImage*> images;
  // document_xml runs first because it fills images, and the content types and the document
  // relationships depend on how many pictures it collected.
  const std::string document = document_xml(doc, images);
  const std::string styles = styles_xml();
  const std::string content_types = content_types_xml(!images.empty());
  const std::string package_rels = package_rels_xml();
  const std::string document_rels = document_rels_xml(images.size());
  const std::string core = core_xml();
  const std::string app = app_xml();

  // Each part points into a local string above or, for pictures, into the document's own PNG
  // bytes. All of them must stay alive until write_zip_package has finished.
  std::vector<ZipPart> parts = {
      {"[Content_Types].xml", bytes(content_types), content_types.size()},
      {"_rels/.rels", bytes(package_rels), package_rels.size()},
      {"word/document.xml", bytes(document), document.size()},
      {"word/_rels/document.xml.rels", bytes(document_rels), document_rels.size()},
      {"word/styles.xml", bytes(styles), styles.size()},
      {"docProps/core.xml", bytes(core), core.size()},
      {"docProps/app.xml", bytes(app), app.size()},
  };
  for (std::size_t n = 0; n < images.size(); ++n)
    parts.push_back({"word/media/image" + str(n + 1) + ".png", images[n]->png.data(),
                     images[n]->png.size(), false});

  // When path_has_entry reports the output path as taken, the job fails with the same-name message
  // before save_new_file is called.
  if (path_has_entry(output)) return Err{std::string(kSameNameExistsMessage)};
  // The package goes straight into the file: each picture's bytes stay where the document holds
  // them, read once as they are written.
  return save_new_file(files, output, FileNoun("Word file"), [&parts](OutputFile& file) {
    return write_zip_package(parts, file);
  });
}

}  // namespace tarvolin
