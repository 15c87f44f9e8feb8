#include "pdf/layout/zip_package.h"

#include <cstdio>
#include <memory>

#include <zip.h>

namespace tarvolin {

namespace {

struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;

struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

std::string archive_error(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }
std::string source_error(zip_source_t* source) {
  return zip_error_strerror(zip_source_error(source));
}

// The whole content of a buffer source after the archive was closed into it.
Result<std::vector<uint8_t>, std::string> source_bytes(zip_source_t* source) {
  if (zip_source_open(source) != 0) return Err{source_error(source)};
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (;;) {
    const zip_int64_t n = zip_source_read(source, chunk, sizeof chunk);
    if (n < 0) {
      std::string text = source_error(source);
      zip_source_close(source);
      return Err{std::move(text)};
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  zip_source_close(source);
  return bytes;
}

}  // namespace

Result<std::vector<uint8_t>, std::string> zip_package_bytes(const std::vector<ZipPart>& parts) {
  zip_error_t error;
  zip_error_init(&error);
  SourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Err{std::move(text)};
  }
  ArchivePtr archive(zip_open_from_source(buffer.get(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!archive) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Err{std::move(text)};
  }
  zip_error_fini(&error);
  // The archive takes a reference of its own and drops it when closed; ours keeps the bytes.
  zip_source_keep(buffer.get());
  for (const ZipPart& part : parts) {
    zip_source_t* source = zip_source_buffer(archive.get(), part.data, part.size, 0);
    if (source == nullptr) return Err{archive_error(archive.get())};
    zip_int64_t index = zip_file_add(archive.get(), part.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return Err{archive_error(archive.get())};
    }
    if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index),
                                 part.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0)
      return Err{archive_error(archive.get())};
  }
  if (zip_close(archive.get()) != 0) return Err{archive_error(archive.get())};
  archive.release();  // closed: zip_close freed it
  return source_bytes(buffer.get());
}

}  // namespace tarvolin
