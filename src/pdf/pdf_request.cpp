/*
 * Reads and writes PdfRequest values as JSON, in two shapes: an object with an "op" key and named
 * fields, or an array whose element 0 is the op and whose later elements are the fields in order.
 * deserialize_pdf_request finds the op, pdf_request_op maps it to an index in kOps, and
 * read_fields reads that variant's fields through variant_fields. Error texts keep one fixed
 * wording, such as "missing field `op`" or "unknown variant `x`, expected one of ...".
 * pdf_request_json writes the object form back, and parse_page_ranges turns a range text into
 * 1-based inclusive PageRange values checked against a page count.
 */
#include "pdf/pdf_request.h"

#include <algorithm>
#include <array>
#include <span>

#include "utf8.h"

namespace tarvolin {

using nlohmann::json;

namespace {

// Position i must name the same alternative as case i of read_fields and index i of PdfRequest:
// pdf_request_json writes kOps[request.index()] as the op.
constexpr std::array<std::string_view, 7> kOps = {"merge",      "split",  "rotate", "toImages",
                                                  "fromImages", "toWord", "toText"};
// Used only in the error for an array form with too few elements.
constexpr std::array<std::string_view, 7> kVariantNames = {
    "Merge", "Split", "Rotate", "ToImages", "FromImages", "ToWord", "ToText"};

// The list of accepted texts as the reader words it: "`a` or `b`", "one of `a`, `b`, `c`".
template <size_t N>
std::string expected_texts(const std::array<std::string_view, N>& texts) {
  std::string out;
  // Two texts give "`png` or `jpg`"; any other count gives the list form, e.g. "one of `fit`,
  // `a4`, `letter`".
  if (N == 2) return "`" + std::string(texts[0]) + "` or `" + std::string(texts[1]) + "`";
  out = "one of ";
  for (size_t i = 0; i < N; ++i) {
    if (i) out += ", ";
    out += "`" + std::string(texts[i]) + "`";
  }
  return out;
}

template <size_t N>
ReadResult<size_t> read_variant(const json& value, const std::array<std::string_view, N>& texts,
                                std::string_view expected_type) {
  // Matching is exact and case-sensitive; e.g. "jpeg" for an image format fails with "unknown
  // variant `jpeg`, expected `png` or `jpg`".
  if (!value.is_string()) return Err{invalid_type(value, expected_type)};
  const auto& text = value.get_ref<const std::string&>();
  for (size_t i = 0; i < N; ++i)
    if (text == texts[i]) return i;
  return Err{"unknown variant `" + text + "`, expected " + expected_texts(texts)};
}

// The order of each table is the order of its enum: the readers cast the matched index to the
// enum, and the *_text functions index back with it.
constexpr std::array<std::string_view, 2> kImageFormats = {"png", "jpg"};
constexpr std::array<std::string_view, 3> kPageSizes = {"fit", "a4", "letter"};
constexpr std::array<std::string_view, 2> kTextFormats = {"txt", "html"};

ReadResult<PdfImageFormat> read_image_format(const json& value) {
  // Only a string is accepted; "string or map" is only the wording of the type error.
  auto index = read_variant(value, kImageFormats, "string or map");
  if (!index) return Err{std::move(index).error()};
  return static_cast<PdfImageFormat>(*index);
}
ReadResult<PdfPageSize> read_page_size(const json& value) {
  auto index = read_variant(value, kPageSizes, "string or map");
  if (!index) return Err{std::move(index).error()};
  return static_cast<PdfPageSize>(*index);
}
ReadResult<PdfTextFormat> read_text_format(const json& value) {
  auto index = read_variant(value, kTextFormats, "string or map");
  if (!index) return Err{std::move(index).error()};
  return static_cast<PdfTextFormat>(*index);
}

// The fields of one variant: found by key in the object form, by position after the op in the
// array form. Absent fields are null pointers. As the reader goes, the values present are read
// first, in field order; only then is a missing required field or a surplus element refused.
struct VariantFields {
  std::vector<const json*> fields;
  std::optional<std::string> shape_error;  // missing field or wrong length
  const json* get(size_t i) const { return fields[i]; }
};

// Returns the field pointers in the order of `keys`, where the first `required` keys are
// mandatory; a shape problem is recorded in shape_error rather than returned, so read_fields can
// read the present values first.
ReadResult<VariantFields> variant_fields(const json& value, size_t op,
                                         std::initializer_list<std::string_view> keys,
                                         size_t required) {
  VariantFields out;
  out.fields.assign(keys.size(), nullptr);
  if (value.is_object()) {
    // Duplicates among the listed keys are refused before any value is read; keys outside the
    // list, "op" among them, are not examined.
    if (auto repeated = repeated_key(value, std::span(keys.begin(), keys.size())))
      return Err{"duplicate field `" + std::string(*repeated) + "`"};
    size_t i = 0;
    for (std::string_view key : keys) {
      if (auto it = value.find(key); it != value.end()) out.fields[i] = &*it;
      ++i;
    }
    i = 0;
    for (std::string_view key : keys) {
      // i is advanced before the test, so i - 1 is the position of the current key.
      if (i++ >= required) break;
      if (!out.fields[i - 1]) {
        out.shape_error = "missing field `" + std::string(key) + "`";
        break;
      }
    }
    return out;
  }
  // Element 0 is the op, so the fields start at 1; deserialize_pdf_request has already refused an
  // empty array, so this never wraps below zero.
  const size_t given = value.size() - 1;
  for (size_t i = 0; i < std::min(given, keys.size()); ++i) out.fields[i] = &value[i + 1];
  // Too many elements, e.g. ["toWord","a","b"]: given is 2, giving "invalid length 2, expected 1
  // element in sequence".
  if (given > keys.size()) {
    out.shape_error = "invalid length " + std::to_string(given) + ", expected " +
                      std::to_string(keys.size()) +
                      (keys.size() == 1 ? " element in sequence" : " elements in sequence");
  } else if (given < required) {
    // Too few, e.g. ["rotate","a.pdf"]: given 1 is under required 2, giving "invalid length 1,
    // expected struct variant PdfRequest::Rotate with 3 elements".
    out.shape_error = "invalid length " + std::to_string(given) +
                      ", expected struct variant PdfRequest::" + std::string(kVariantNames[op]) +
                      " with " + std::to_string(keys.size()) +
                      (keys.size() == 1 ? " element" : " elements");
  }
  return out;
}

// A field that may be absent: nothing when it is, else `read` decides (null included).
template <class T>
ReadResult<std::optional<T>> read_present(const json* value, ReadResult<T> (*read)(const json&)) {
  // Only an absent field gives an empty optional; a JSON null is passed to `read`, which decides
  // whether to accept it.
  if (!value) return std::optional<T>();
  auto result = read(*value);
  if (!result) return Err{std::move(result).error()};
  return std::optional<T>(std::move(result).value());
}

// Declares both target_read and target in the enclosing scope; each case of read_fields has its
// own braces, so the names don't clash.
#define TRY_READ(target, expr)                        \
  auto target##_read = (expr);                        \
  if (!target##_read) return Err{std::move(target##_read).error()}; \
  auto target = std::move(target##_read).value()

// After the values present were read: the missing field or the wrong length, if any.
#define CHECK_SHAPE(fields) \
  if ((fields).shape_error) return Err{std::move(*(fields).shape_error)}

// Because values are read before the shape is checked, {"op":"rotate","degrees":"x"} reports the
// type error of degrees and not the missing input; after CHECK_SHAPE every required optional holds
// a value, so the dereferences below are reached only when set.
ReadResult<PdfRequest> read_fields(const json& value, size_t op) {
  switch (op) {
    case 0: {
      TRY_READ(f, variant_fields(value, op, {"inputs"}, 1));
      TRY_READ(inputs, read_present(f.get(0), read_text_list));
      CHECK_SHAPE(f);
      return PdfRequest(PdfMergeRequest{std::move(*inputs)});
    }
    case 1: {
      // Only input is required here, so a split request may leave out ranges entirely.
      TRY_READ(f, variant_fields(value, op, {"input", "ranges"}, 1));
      TRY_READ(input, read_present(f.get(0), read_text));
      TRY_READ(ranges, read_nullable(f.get(1), read_text));
      CHECK_SHAPE(f);
      return PdfRequest(PdfSplitRequest{std::move(*input), std::move(ranges)});
    }
    case 2: {
      TRY_READ(f, variant_fields(value, op, {"input", "degrees", "pages"}, 2));
      TRY_READ(input, read_present(f.get(0), read_text));
      TRY_READ(degrees, read_present(f.get(1), read_u32));
      TRY_READ(pages, read_nullable(f.get(2), read_text));
      CHECK_SHAPE(f);
      return PdfRequest(PdfRotateRequest{std::move(*input), *degrees, std::move(pages)});
    }
    case 3: {
      TRY_READ(f, variant_fields(value, op, {"input", "format", "dpi"}, 2));
      TRY_READ(input, read_present(f.get(0), read_text));
      TRY_READ(format, read_present(f.get(1), read_image_format));
      TRY_READ(dpi, read_or<uint32_t>(f.get(2), read_u32, 150));
      CHECK_SHAPE(f);
      return PdfRequest(PdfToImagesRequest{std::move(*input), *format, dpi});
    }
    case 4: {
      TRY_READ(f, variant_fields(value, op, {"inputs", "pageSize"}, 1));
      TRY_READ(inputs, read_present(f.get(0), read_text_list));
      TRY_READ(size, read_or<PdfPageSize>(f.get(1), read_page_size, PdfPageSize::Fit));
      CHECK_SHAPE(f);
      return PdfRequest(PdfFromImagesRequest{std::move(*inputs), size});
    }
    case 5: {
      TRY_READ(f, variant_fields(value, op, {"input"}, 1));
      TRY_READ(input, read_present(f.get(0), read_text));
      CHECK_SHAPE(f);
      return PdfRequest(PdfToWordRequest{std::move(*input)});
    }
    // Covers index 6, toText; pdf_request_op returns no index beyond the seven entries of kOps.
    default: {
      TRY_READ(f, variant_fields(value, op, {"input", "format"}, 2));
      TRY_READ(input, read_present(f.get(0), read_text));
      TRY_READ(format, read_present(f.get(1), read_text_format));
      CHECK_SHAPE(f);
      return PdfRequest(PdfToTextRequest{std::move(*input), *format});
    }
  }
}

#undef CHECK_SHAPE
#undef TRY_READ

// One decimal page number: digits with an optional leading "+", fitting 32 bits.
std::optional<uint32_t> page_number(std::string_view text) {
  // A single "+" is removed, so "+" alone and "++3" both fail; leading zeros pass, "007" gives 7.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after every digit, so the 64-bit value never overflows: at most UINT32_MAX * 10 + 9
    // is computed. "4294967296" is refused.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

const char* image_format_text(PdfImageFormat format) {
  // The table's view is a string literal, so data() is a terminated C string.
  return kImageFormats[static_cast<size_t>(format)].data();
}
const char* page_size_text(PdfPageSize size) { return kPageSizes[static_cast<size_t>(size)].data(); }
const char* text_format_text(PdfTextFormat format) {
  return kTextFormats[static_cast<size_t>(format)].data();
}

ReadResult<size_t> pdf_request_op(const json& op) {
  return read_variant(op, kOps, "variant identifier");
}

ReadResult<PdfRequest> deserialize_pdf_request(const json& value) {
  const json* op = nullptr;
  if (value.is_object()) {
    constexpr std::string_view kOpKey[] = {"op"};
    // Checked before find, which would see only one of the repeated values.
    if (repeated_key(value, kOpKey)) return Err{std::string("duplicate field `op`")};
    auto it = value.find("op");
    if (it == value.end()) return Err{std::string("missing field `op`")};
    op = &*it;
  } else if (value.is_array()) {
    // An empty array has no op, reported with the same text as the object form.
    if (value.empty()) return Err{std::string("missing field `op`")};
    op = &value[0];
  } else {
    // Any JSON value other than an object or array, e.g. a string, gets a type error.
    return Err{invalid_type(value, "internally tagged enum PdfRequest")};
  }
  auto index = pdf_request_op(*op);
  if (!index) return Err{std::move(index).error()};
  return read_fields(value, *index);
}

void write_inputs(json& object, const std::vector<std::string>& inputs) {
  object["inputs"] = inputs;
}

json pdf_request_json(const PdfRequest& request) {
  // nlohmann::json keeps object members sorted by key, in byte order.
  json out = json::object();
  // The output is always the object form, with every field of the variant written, so
  // deserialize_pdf_request can read it back.
  out["op"] = kOps[request.index()];
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, PdfMergeRequest>) {
          write_inputs(out, r.inputs);
        } else if constexpr (std::is_same_v<T, PdfSplitRequest>) {
          out["input"] = r.input;
          // An absent optional field is written as null rather than left out.
          out["ranges"] = r.ranges ? json(*r.ranges) : json(nullptr);
        } else if constexpr (std::is_same_v<T, PdfRotateRequest>) {
          out["input"] = r.input;
          out["degrees"] = r.degrees;
          out["pages"] = r.pages ? json(*r.pages) : json(nullptr);
        } else if constexpr (std::is_same_v<T, PdfToImagesRequest>) {
          out["input"] = r.input;
          out["format"] = image_format_text(r.format);
          out["dpi"] = r.dpi;
        } else if constexpr (std::is_same_v<T, PdfFromImagesRequest>) {
          write_inputs(out, r.inputs);
          out["pageSize"] = page_size_text(r.page_size);
        } else if constexpr (std::is_same_v<T, PdfToWordRequest>) {
          out["input"] = r.input;
        } else {
          out["input"] = r.input;
          out["format"] = text_format_text(r.format);
        }
      },
      request);
  return out;
}

std::string page_ranges_message(uint32_t page_count) {
  // The quotes around the example are the Unicode left and right double quotation marks.
  return "Page ranges look like \u201c1-3, 5, 8-10\u201d (this file has " +
         std::to_string(page_count) + " pages).";
}

ReadResult<std::vector<PageRange>> parse_page_ranges(std::string_view text, uint32_t page_count) {
  std::vector<PageRange> ranges;
  // Every kind of failure gives the same message, which quotes the page count.
  auto fail = [&] { return Err{page_ranges_message(page_count)}; };
  size_t start = 0;
  for (;;) {
    // Pieces are split on commas; empty pieces are skipped, so "1,,3" and a trailing comma are
    // accepted.
    size_t comma = text.find(',', start);
    std::string_view piece = trim_white_space(
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) {
      // Only the first hyphen splits a piece, so "1-2-3" fails because "2-3" is not a number; "-3"
      // fails because its first number is empty.
      size_t hyphen = piece.find('-');
      std::string_view first_text = trim_white_space(piece.substr(0, hyphen));
      auto first = page_number(first_text);
      if (!first) return fail();
      uint32_t last = *first;
      if (hyphen != std::string_view::npos) {
        std::string_view last_text = trim_white_space(piece.substr(hyphen + 1));
        if (last_text.empty()) {
          // An open end means the last page: with 10 pages, "8-" gives 8 to 10.
          last = page_count;
        } else {
          auto parsed = page_number(last_text);
          if (!parsed) return fail();
          last = *parsed;
        }
      }
      // Rejects page 0, reversed ranges such as "5-3" and pages past the end; with 0 pages every
      // range fails. Overlapping or unordered ranges are kept as given.
      if (*first < 1 || *first > last || last > page_count) return fail();
      ranges.push_back(PageRange{*first, last});
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Text that is empty, blank or only commas yields no range and is refused.
  if (ranges.empty()) return fail();
  return ranges;
}

}  // namespace tarvolin
