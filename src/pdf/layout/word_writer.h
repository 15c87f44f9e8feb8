#pragma once
// The Word document (Office Open XML) of an analysed PDF: paragraphs with their heading styles and
// centring, tables on a grid, inline PNG pictures and page breaks, in a ZIP package.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "job_files.h"
#include "pdf/layout/layout_types.h"
#include "result.h"

namespace tarvolin {

// The section of the document, from the first page's size.
struct WordPage {
  uint32_t width_twips = 0;
  uint32_t height_twips = 0;
  float text_width = 0;  // points between the two one-inch margins, at least 144
};
WordPage word_page(const LayoutDoc& doc);

// A run's font size in half-points: twice the points rounded, at least 2.
uint32_t half_points(float size);
// Text for XML character data or attributes: markup escaped, characters XML 1.0 forbids dropped,
// ill-formed UTF-8 replaced by U+FFFD.
std::string xml_text(std::string_view text);
// Appends one run per text run to a paragraph's XML.
void add_runs(std::string& paragraph, const std::vector<TextRun>& runs);

// The main part (word/document.xml); `images` receives the pictures in the order of their
// relationship ids ("rIdImg1", …), pointing into `doc`.
std::string document_xml(const LayoutDoc& doc, std::vector<const LayoutImage*>& images);
std::string styles_xml();

// Writes the document to `output` unless something is already there (`files` records the
// file); the error is the user's message.
Status<std::string> write_word_file(const LayoutDoc& doc, const std::filesystem::path& output,
                                    JobFiles& files);

}  // namespace tarvolin
