/*
 * Tests the pieces that turn a laid-out document into a Word (.docx) package: page size and text
 * width, font sizes in half-points, XML text escaping, run properties, the body XML for
 * paragraphs, tables, pictures and page breaks, the heading styles, and write_word_file, which
 * writes the ZIP. document_xml also fills a list of pointers to the images it draws, in the order
 * they appear, which decides their relationship ids. unzip reads a written package back through
 * libzip so each part can be checked by name.
 */
#include "pdf/layout/word_writer.h"

#include <map>

#include <gtest/gtest.h>
#include <zip.h>

#include "support/test_support.h"

namespace tarvolin {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Every entry of a ZIP file by name; fails the test when the file is no ZIP.
std::map<std::string, std::string> unzip(const std::filesystem::path& path) {
  std::map<std::string, std::string> entries;
  int code = 0;
  // ZIP_CHECKCONS makes libzip run consistency checks on open, so a damaged archive fails here and
  // code holds the libzip error.
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  EXPECT_NE(archive, nullptr) << "libzip error " << code;
  if (archive == nullptr) return entries;
  // Each entry is read whole into a string sized from its stat record and keyed by its name.
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    zip_fread(file, data.data(), st.size);
    zip_fclose(file);
    entries[st.name] = std::move(data);
  }
  // Opened read-only, so the archive is closed with zip_discard and nothing is written back.
  zip_discard(archive);
  return entries;
}

LayoutDoc letter_doc(std::vector<Block> blocks) {
  LayoutDoc doc;
  // Letter size in points.
  doc.width = 612;
  doc.height = 792;
  doc.blocks = std::move(blocks);
  return doc;
}

TEST(WordPage, SizeAndTextWidth) {
  struct Case {
    float width, height;
    uint32_t w_twips, h_twips;
    float text_width;
  };
  // Twips are 20 per point with a floor of 4000: 612 gives 12240, and 100 gives 4000. Text width
  // is the page width less 144 points, never under 144: 612 - 144 = 468. NaN falls to the floors.
  const Case cases[] = {
      {612, 792, 12240, 15840, 468},
      {100, 150, 4000, 4000, 144},
      {595.3f, 841.9f, 11906, 16838, 451.3f},
      {std::numeric_limits<float>::quiet_NaN(), 300, 4000, 6000, 144},
  };
  for (const Case& c : cases) {
    LayoutDoc doc;
    doc.width = c.width;
    doc.height = c.height;
    const WordPage page = word_page(doc);
    EXPECT_EQ(page.width_twips, c.w_twips) << c.width;
    EXPECT_EQ(page.height_twips, c.h_twips) << c.height;
    EXPECT_FLOAT_EQ(page.text_width, c.text_width) << c.width;
  }
}

TEST(HalfPoints, RoundedAtLeastTwo) {
  // Twice the size, rounded half up, at least 2: 10.3 gives 20.6, hence 21; 10.25 gives 20.5,
  // hence 21; 1.2 gives 2.4, hence 2; 0.5, negative and NaN give 2; 1e12 stops at the 32-bit
  // maximum.
  const std::pair<float, uint32_t> cases[] = {
      {10.3f, 21}, {10.25f, 21}, {0.5f, 2}, {1.25f, 3}, {1.2f, 2}, {-3, 2},
      {std::numeric_limits<float>::quiet_NaN(), 2}, {1e12f, 4294967295u}, {11, 22}};
  for (auto [size, want] : cases) EXPECT_EQ(half_points(size), want) << size;
}

TEST(XmlText, EscapesAndDropsForbiddenCharacters) {
  EXPECT_EQ(xml_text("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c'");
  // Control characters other than tab are dropped (here \x01 and \x0b); the explicit length of 8
  // is needed because the string has no NUL to end it.
  EXPECT_EQ(xml_text(std::string("x\x01y\x0bz\tq", 8)), "xyz\tq");
  EXPECT_EQ(xml_text("\uFFFE\uFFFF\u00e9"), "\u00e9");
  EXPECT_EQ(xml_text(std::string("bad\xff")), "bad\uFFFD");
}

TEST(AddRuns, SizeAndStyleProperties) {
  std::string xml;
  // Text is written verbatim with xml:space="preserve", so leading and doubled spaces survive;
  // sizes go out as half-points in both sz and szCs.
  add_runs(xml, {TextRun{"  two  spaces ", 10.3f, 1, 0}, TextRun{"it", 12, 0, 1}});
  EXPECT_EQ(xml,
            "<w:r><w:rPr><w:b/><w:bCs/><w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/></w:rPr>"
            "<w:t xml:space=\"preserve\">  two  spaces </w:t></w:r>"
            "<w:r><w:rPr><w:i/><w:iCs/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/></w:rPr>"
            "<w:t xml:space=\"preserve\">it</w:t></w:r>");
}

TEST(DocumentXml, ParagraphsTablesPicturesAndBreaks) {
  TableBlock table;
  table.col_widths = {300, 200, 100};
  table.rows = {{{TextRun{"a", 10}}, {}, {}, {TextRun{"dropped", 10}}}};
  LayoutImage wide;
  wide.png = {0x89};
  wide.width_pt = 936;
  wide.height_pt = 468;
  LayoutImage small;
  small.png = {0x89};
  small.width_pt = 100;
  small.height_pt = 50;
  // A picture kept for its place only (no pixels) is not drawn.
  LayoutImage place;
  place.width_pt = 200;
  place.height_pt = 100;
  LayoutDoc doc = letter_doc({ParagraphBlock{{TextRun{"Head", 16}}, 2, true},
                              ParagraphBlock{{TextRun{"Body", 11}}, std::nullopt, false}, table,
                              ImageBlock{wide}, PageBreakBlock{}, ImageBlock{small},
                              ImageBlock{place}});
  std::vector<const LayoutImage*> images;
  const std::string xml = document_xml(doc, images);
  // Only the two pictures with pixels are listed; the pointers refer into doc.blocks, so doc must
  // outlive them.
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0], &std::get<ImageBlock>(doc.blocks[3]).image);
  // 2540000 EMU is 200 points at 12700 EMU per point, the extent the pixel-less picture would have
  // had.
  EXPECT_FALSE(contains(xml, "<wp:extent cx=\"2540000\""));

  EXPECT_TRUE(contains(xml, "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/><w:jc w:val=\"center\"/>"
                            "</w:pPr><w:r>"));
  // A plain paragraph gets no w:pPr; size 11 is written as 22 half-points.
  EXPECT_TRUE(contains(xml, "<w:p><w:r><w:rPr><w:sz w:val=\"22\"/>"));  // no properties
  // 300, 200, 100 on a 468-point text width: s = 0.78.
  EXPECT_TRUE(contains(xml, "<w:tblGrid><w:gridCol w:w=\"4680\"/><w:gridCol w:w=\"3120\"/>"
                            "<w:gridCol w:w=\"1560\"/></w:tblGrid>"));
  // The third column's cell width: 100 × 0.78 = 78 points, or 1560 twips.
  EXPECT_TRUE(contains(xml, "<w:tcW w:w=\"1560\" w:type=\"dxa\"/>"));
  EXPECT_FALSE(contains(xml, "dropped"));  // cells beyond the columns
  // The 936-point picture is scaled to the 468-point text width: 468 × 12700 = 5943600 and 234 ×
  // 12700 = 2971800 EMU.
  EXPECT_TRUE(contains(xml, "<wp:extent cx=\"5943600\" cy=\"2971800\"/>"));
  // The picture that fits keeps its size: 100 and 50 points.
  EXPECT_TRUE(contains(xml, "<wp:extent cx=\"1270000\" cy=\"635000\"/>"));
  // The second drawn picture gets the second image id.
  EXPECT_TRUE(contains(xml, "r:embed=\"rIdImg2\""));
  EXPECT_TRUE(contains(xml, "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>"));
  // The one-inch margins are 1440 twips on each side, matching the 144 points taken from the text
  // width.
  EXPECT_TRUE(contains(xml, "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" "
                            "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"851\" "
                            "w:footer=\"992\" w:gutter=\"0\"/>"));

  // A narrow table keeps its widths.
  TableBlock narrow;
  // 150 points fit within 468, so they are only converted to twips, not scaled.
  narrow.col_widths = {100, 50};
  narrow.rows = {{{}, {}}};
  images.clear();
  EXPECT_TRUE(contains(document_xml(letter_doc({narrow}), images),
                       "<w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"1000\"/>"));
}

TEST(StylesXml, ThreeHeadingStyles) {
  const std::string xml = styles_xml();
  // Sizes are in half-points: 16, 13 and 11 points.
  const std::pair<int, int> headings[] = {{1, 32}, {2, 26}, {3, 22}};
  for (auto [level, size] : headings) {
    const std::string id = std::to_string(level);
    const auto at = xml.find("w:styleId=\"Heading" + id + "\"");
    ASSERT_NE(at, std::string::npos);
    // A style's text runs from its styleId to the next closing w:style tag.
    const std::string style = xml.substr(at, xml.find("</w:style>", at) - at);
    EXPECT_TRUE(contains(style, "<w:name w:val=\"Heading " + id + "\"/>"));
    EXPECT_TRUE(contains(style, "<w:b/><w:bCs/>"));
    EXPECT_TRUE(contains(style, "<w:sz w:val=\"" + std::to_string(size) + "\"/><w:szCs w:val=\"" +
                                    std::to_string(size) + "\"/>"));
  }
}

TEST(WriteWordFile, PackagePartsAndRefusals) {
  TempDir dir;
  LayoutImage image;
  image.png = {0x89, 'P', 'N', 'G'};
  image.width_pt = 50;
  image.height_pt = 50;
  LayoutDoc doc = letter_doc({ParagraphBlock{{TextRun{"<b>x</b> & \x01", 11}}, 1, false},
                              ImageBlock{image}});
  const auto out = dir / "out.docx";
  JobFiles files;
  // The \x01 in the heading is dropped and its markup escaped, so only the trailing space is left
  // before the closing tag.
  ASSERT_TRUE(write_word_file(doc, out, files));
  auto parts = unzip(out);
  for (const char* name : {"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                           "word/_rels/document.xml.rels", "word/styles.xml", "docProps/core.xml",
                           "docProps/app.xml", "word/media/image1.png"})
    EXPECT_EQ(parts.count(name), 1u) << name;
  // The image bytes are stored unchanged as image1.png.
  EXPECT_EQ(parts["word/media/image1.png"], std::string("\x89PNG"));
  EXPECT_TRUE(contains(parts["word/document.xml"], "&lt;b&gt;x&lt;/b&gt; &amp; </w:t>"));
  // Written into a file it created, which took its name without replacing anything: no
  // temporary is left.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"out.docx"});

  // A name held by a dangling link counts as taken: the link's target is never created.
  std::filesystem::create_symlink(dir / "target.docx", dir / "link.docx");
  // A dangling symbolic link makes the name count as taken, so nothing is written through it.
  auto linked = write_word_file(doc, dir / "link.docx", files);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "A file with the same name already exists in the output folder.");
  EXPECT_FALSE(std::filesystem::exists(dir / "target.docx"));

  write_file(dir / "taken.docx", "keep");
  // An existing file is refused and keeps its contents.
  auto refused = write_word_file(doc, dir / "taken.docx", files);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "A file with the same name already exists in the output folder.");
  EXPECT_EQ(read_file(dir / "taken.docx"), "keep");

  // A missing parent folder fails with the operating system's message and code.
  auto missing = write_word_file(doc, dir / "no" / "x.docx", files);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Couldn't create the Word file: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tarvolin
