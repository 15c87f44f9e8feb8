/*
 * Gives the program its own typed view of PDFium's C interface: opaque handle types, structs laid
 * out like the library's, the error, bitmap-format and flag constants, and one X-macro list of
 * every function used. Api expands that list into one function-pointer member per entry, each
 * starting as nullptr, so a table holds only nulls until something fills it. Callers reach each
 * function through such a table, as save_pdf_to does with engine.api().FPDF_SaveWithVersion. The
 * structs are passed to the library by pointer, so their field order and types must stay as PDFium
 * defines them.
 */
#pragma once
// Our own declarations of the parts of PDFium's C interface that the program calls, written
// from its public API documentation. The library is loaded at run time, so nothing here is
// linked: every function is reached through the table of resolved addresses in PdfiumApi.

#include <cstdint>

namespace tarvolin::pdfium {

// Opaque handles.
struct Document_;
// These structs are declared and never defined: only pointers to them exist, and their separate
// types stop a Page handle from being passed where a Document or Bitmap is expected.
struct Page_;
struct Bitmap_;
struct PageObject_;
struct FormHandle_;
struct TextPage_;
using Document = Document_*;
using Page = Page_*;
using Bitmap = Bitmap_*;
using PageObject = PageObject_*;
using FormHandle = FormHandle_*;
using TextPage = TextPage_*;

using Bool = int;
using Dword = unsigned long;

// FPDF_FILEACCESS: the document is read block by block through m_GetBlock.
struct FileAccess {
  // PDFium asks get_block for pieces lying within file_len bytes and passes param back unchanged
  // on every call, so param is where the reader keeps its own state.
  unsigned long file_len;
  int (*get_block)(void* param, unsigned long position, unsigned char* buffer, unsigned long size);
  void* param;
};

// FPDF_FILEWRITE (version 1): the saved bytes are handed to write_block.
struct FileWrite {
  // PDFium hands write_block this same FileWrite pointer, which is why FileSink in pdf_save.cpp
  // puts its FileWrite header first and casts the pointer back to reach its own fields. There,
  // version is set to 1, and write_block returns 1 for a block it kept and 0 for one it lost.
  int version;
  int (*write_block)(FileWrite* self, const void* data, unsigned long size);
};

// FPDF_FORMFILLINFO. The program installs no callbacks of its own, so after the version every
// member (callback addresses, the JavaScript platform, the XFA switch) stays zero; the spare
// room covers every member that versions 1 to 3 define.
struct FormFillInfo {
  int version;
  void* members[64];
};

// FS_RECTF, FS_MATRIX and FS_QUADPOINTSF.
struct RectF {
  // The order left, top, right, bottom follows FS_RECTF, and PDFium fills the struct through a
  // pointer, so reordering these fields would mix up the sides.
  float left, top, right, bottom;
};
struct Matrix {
  // In the PDF convention a point (x, y) maps to (a·x + c·y + e, b·x + d·y + f); e and f are the
  // translation.
  float a, b, c, d, e, f;
};
struct QuadPointsF {
  // The four corners of a box that may be rotated, as FPDFPageObj_GetRotatedBounds fills them, one
  // x, y pair per corner.
  float x1, y1, x2, y2, x3, y3, x4, y4;
};
// FPDF_IMAGEOBJ_METADATA.
struct ImageMetadata {
  // Filled by FPDFImageObj_GetImageMetadata through a pointer, so these fields keep the order and
  // types of FPDF_IMAGEOBJ_METADATA.
  unsigned int width;
  unsigned int height;
  float horizontal_dpi;
  float vertical_dpi;
  unsigned int bits_per_pixel;
  int colorspace;
  int marked_content_id;
};

// FPDF_GetLastError codes.
inline constexpr unsigned long kErrSuccess = 0;
// FPDF_GetLastError returns these codes, and they must equal PDFium's FPDF_ERR_ values;
// kErrPassword means a password is needed or the one given is wrong.
inline constexpr unsigned long kErrUnknown = 1;
inline constexpr unsigned long kErrFile = 2;
inline constexpr unsigned long kErrFormat = 3;
inline constexpr unsigned long kErrPassword = 4;
inline constexpr unsigned long kErrSecurity = 5;
inline constexpr unsigned long kErrPage = 6;

// Bitmap formats and render flags.
inline constexpr int kBitmapGray = 1;
// Formats taken by FPDFBitmap_CreateEx and returned by FPDFBitmap_GetFormat: Gray has one byte per
// pixel, Bgr three, and Bgrx and Bgra four.
inline constexpr int kBitmapBgr = 2;
inline constexpr int kBitmapBgrx = 3;
inline constexpr int kBitmapBgra = 4;
// FPDFPageObj_GetType of an image object.
inline constexpr int kPageObjImage = 3;
// Render flags are combined with bitwise or and passed to FPDF_RenderPageBitmap and FPDF_FFLDraw:
// kRenderAnnot also draws annotations, and kRenderReverseByteOrder writes the colour bytes in RGB
// order instead of BGR.
inline constexpr int kRenderAnnot = 0x01;
inline constexpr int kRenderReverseByteOrder = 0x10;

// X(name, return type, parameter list): every function the program resolves. The list is the
// single place that names them; the table and the loader are generated from it.
#define TARVOLIN_PDFIUM_FUNCTIONS(X)                                                              \
  X(FPDF_InitLibrary, void, ())                                                                   \
  X(FPDF_GetLastError, unsigned long, ())                                                         \
  X(FPDF_LoadCustomDocument, Document, (FileAccess * access, const char* password))              \
  X(FPDF_CreateNewDocument, Document, ())                                                         \
  X(FPDF_CloseDocument, void, (Document document))                                                \
  X(FPDF_GetPageCount, int, (Document document))                                                  \
  X(FPDF_GetFormType, int, (Document document))                                                   \
  X(FPDFDOC_InitFormFillEnvironment, FormHandle, (Document document, FormFillInfo * info))       \
  X(FPDFDOC_ExitFormFillEnvironment, void, (FormHandle form))                                     \
  X(FPDF_ImportPagesByIndex, Bool,                                                                \
    (Document dest, Document src, const int* indices, unsigned long length, int index))           \
  X(FPDF_SaveWithVersion, Bool, (Document document, FileWrite * sink, Dword flags, int version))  \
  X(FPDF_LoadPage, Page, (Document document, int index))                                          \
  X(FPDF_ClosePage, void, (Page page))                                                            \
  X(FPDF_GetPageWidthF, float, (Page page))                                                       \
  X(FPDF_GetPageHeightF, float, (Page page))                                                      \
  X(FPDF_GetPageBoundingBox, Bool, (Page page, RectF * rect))                                     \
  X(FPDFPage_GetRotation, int, (Page page))                                                       \
  X(FPDFPage_SetRotation, void, (Page page, int rotation))                                        \
  X(FPDFPage_New, Page, (Document document, int index, double width, double height))              \
  X(FPDFPage_InsertObject, void, (Page page, PageObject object))                                  \
  X(FPDFPage_GenerateContent, Bool, (Page page))                                                  \
  X(FPDFPageObj_NewImageObj, PageObject, (Document document))                                     \
  X(FPDFPageObj_Destroy, void, (PageObject object))                                               \
  X(FPDFPageObj_Transform, void,                                                                  \
    (PageObject object, double a, double b, double c, double d, double e, double f))              \
  X(FPDFImageObj_SetBitmap, Bool, (Page * pages, int count, PageObject object, Bitmap bitmap))   \
  X(FPDFBitmap_CreateEx, Bitmap, (int width, int height, int format, void* first_scan, int stride)) \
  X(FPDFBitmap_Destroy, void, (Bitmap bitmap))                                                    \
  X(FPDFBitmap_FillRect, Bool,                                                                    \
    (Bitmap bitmap, int left, int top, int width, int height, Dword color))                      \
  X(FPDFBitmap_GetBuffer, void*, (Bitmap bitmap))                                                 \
  X(FPDFBitmap_GetFormat, int, (Bitmap bitmap))                                                   \
  X(FPDFBitmap_GetWidth, int, (Bitmap bitmap))                                                    \
  X(FPDFBitmap_GetHeight, int, (Bitmap bitmap))                                                   \
  X(FPDFBitmap_GetStride, int, (Bitmap bitmap))                                                   \
  X(FPDF_RenderPageBitmap, void,                                                                  \
    (Bitmap bitmap, Page page, int x, int y, int width, int height, int rotate, int flags))       \
  X(FPDF_FFLDraw, void,                                                                           \
    (FormHandle form, Bitmap bitmap, Page page, int x, int y, int width, int height, int rotate,  \
     int flags))                                                                                  \
  X(FPDFText_LoadPage, TextPage, (Page page))                                                     \
  X(FPDFText_ClosePage, void, (TextPage text_page))                                               \
  X(FPDFText_CountChars, int, (TextPage text_page))                                               \
  X(FPDFText_GetUnicode, unsigned int, (TextPage text_page, int index))                           \
  X(FPDFText_GetLooseCharBox, Bool, (TextPage text_page, int index, RectF * rect))                \
  X(FPDFText_GetCharOrigin, Bool, (TextPage text_page, int index, double* x, double* y))          \
  X(FPDFText_GetFontInfo, unsigned long,                                                          \
    (TextPage text_page, int index, void* buffer, unsigned long length, int* flags))              \
  X(FPDFText_GetFontWeight, int, (TextPage text_page, int index))                                 \
  X(FPDFText_GetFontSize, double, (TextPage text_page, int index))                                \
  X(FPDFText_GetMatrix, Bool, (TextPage text_page, int index, Matrix * matrix))                   \
  X(FPDFText_GetTextObject, PageObject, (TextPage text_page, int index))                          \
  X(FPDFPage_CountObjects, int, (Page page))                                                      \
  X(FPDFPage_GetObject, PageObject, (Page page, int index))                                       \
  X(FPDFPageObj_GetType, int, (PageObject object))                                                \
  X(FPDFPageObj_GetRotatedBounds, Bool, (PageObject object, QuadPointsF * quad))                  \
  X(FPDFPageObj_GetMatrix, Bool, (PageObject object, Matrix * matrix))                            \
  X(FPDFPageObj_SetMatrix, Bool, (PageObject object, const Matrix* matrix))                       \
  X(FPDFImageObj_GetImageMetadata, Bool, (PageObject object, Page page, ImageMetadata * metadata)) \
  X(FPDFImageObj_GetRenderedBitmap, Bitmap, (Document document, Page page, PageObject object))   \
  X(FPDFImageObj_GetBitmap, Bitmap, (PageObject object))

// Adding a PDFium function takes one line in TARVOLIN_PDFIUM_FUNCTIONS; Api then gets the matching
// member, in list order.
struct Api {
// An entry such as X(FPDF_GetPageCount, int, (Document document)) becomes the member
// int(*FPDF_GetPageCount)(Document document) = nullptr; the macro is undefined right after use so
// that it does not leak into other code.
#define TARVOLIN_PDFIUM_MEMBER(name, ret, params) ret(*name) params = nullptr;
  TARVOLIN_PDFIUM_FUNCTIONS(TARVOLIN_PDFIUM_MEMBER)
#undef TARVOLIN_PDFIUM_MEMBER
};

}  // namespace tarvolin::pdfium
