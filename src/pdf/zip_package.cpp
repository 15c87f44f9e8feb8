/*
 * Builds the package with libzip: each part becomes a buffer source added under its UTF-8 name
 * with its own compression method, and nothing is written to disk until zip_close.
 */
#include "pdf/zip_package.h"

#include <memory>

#include <zip.h>

namespace tarvolin {

namespace {

struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;

std::string archive_error(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

}  // namespace

Status<std::string> write_zip_package(const std::filesystem::path& path,
                                      const std::vector<ZipPart>& parts) {
  int code = 0;
  ArchivePtr archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Err{std::move(text)};
  }
  for (const ZipPart& part : parts) {
    // With 0 as its last argument the source reads the caller's buffer where it lies and never
    // frees it.
    zip_source_t* source = zip_source_buffer(archive.get(), part.data, part.size, 0);
    if (source == nullptr) return Err{archive_error(archive.get())};
    zip_int64_t index = zip_file_add(archive.get(), part.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A source that zip_file_add refused still belongs to the caller; once it is added, the
      // archive owns it.
      zip_source_free(source);
      return Err{archive_error(archive.get())};
    }
    if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index),
                                 part.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0)
      return Err{archive_error(archive.get())};
  }
  // zip_close writes the whole archive and reads every buffer now; on failure the archive stays
  // open and ArchivePtr's discard frees it.
  if (zip_close(archive.get()) != 0) return Err{archive_error(archive.get())};
  archive.release();  // closed: zip_close freed it
  return ok_unit;
}

}  // namespace tarvolin
