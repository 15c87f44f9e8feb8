/*
 * Packs in-memory parts into a ZIP archive written directly into a caller-supplied OutputFile, by
 * giving the ZIP library a writable source driven by a callback instead of a path.
 * write_zip_package builds that source around a FileTarget, opens a truncating archive on it, and
 * adds each part as a buffer source with its compression method. zip_close then pulls the data and
 * drives the callback's begin-write, write, seek-write and tell-write commands. The FileTarget
 * tracks the write position and the furthest offset written, and keeps the system error of a
 * failed write so the message names it.
 */
#include "pdf/layout/zip_package.h"

#include <cerrno>
#include <memory>

#include <zip.h>

#include "platform/sys_error.h"

namespace tarvolin {

namespace {

// Deleter for ArchivePtr: an archive left open on an early return is discarded, not written.
struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;

// The archive's own storage as the ZIP library sees it: an empty file that it writes from the
// start, going back only to complete each entry's header once its data is written.
struct FileTarget {
  OutputFile* file = nullptr;
  // Offset the next write goes to; seek-write commands move it back to fill in headers.
  zip_uint64_t position = 0;
  // Furthest offset written so far: reported as the size on stat and used as the end for seeks
  // relative to the end.
  zip_uint64_t end = 0;
  int errnum = 0;  // the system's error of a failed write
  zip_error_t error{};
};

zip_int64_t target_callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  auto* target = static_cast<FileTarget*>(user);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &target->error);
      if (st == nullptr) return -1;
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE;
      st->size = target->end;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_READ:  // nothing to read: the archive is new
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:  // what was written stays for the caller to remove
    case ZIP_SOURCE_REMOVE:
      return 0;
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
      return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
      // A new write starts from offset zero, matching the truncating open.
      target->position = target->end = 0;
      return 0;
    case ZIP_SOURCE_WRITE: {
      // Writing at an explicit offset lets a seek back overwrite an earlier header in place; the
      // system error is kept for archive_error.
      if (auto written = target->file->write_at(target->position, data, length); !written) {
        target->errnum = written.error();
        zip_error_set(&target->error, ZIP_ER_WRITE, written.error());
        return -1;
      }
      target->position += length;
      // Only ever grows: write 100 bytes (position 100, end 100), seek to 30 and write 10, and
      // position is 40 while end stays 100.
      if (target->position > target->end) target->end = target->position;
      return static_cast<zip_int64_t>(length);
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(target->position);
    case ZIP_SOURCE_SEEK_WRITE: {
      const zip_int64_t at = zip_source_seek_compute_offset(target->position, target->end, data,
                                                            length, &target->error);
      // A negative offset means the seek request was rejected and its error is already set in the
      // target.
      if (at < 0) return -1;
      target->position = static_cast<zip_uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&target->error, data, length);
    default:
      zip_error_set(&target->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::string archive_error(zip_t* archive, const FileTarget& target) {
  // A failed file write is reported by the system's text, which is more specific than the
  // library's generic write error.
  if (target.errnum) return system_error_text(target.errnum);
  return zip_error_strerror(zip_get_error(archive));
}

}  // namespace

Status<std::string> write_zip_package(const std::vector<ZipPart>& parts, OutputFile& file) {
  FileTarget target;
  target.file = &file;
  zip_error_init(&target.error);
  zip_error_t error;
  zip_error_init(&error);
  // Until an archive takes it over, the source belongs to this function, hence the free when the
  // open fails.
  zip_source_t* source = zip_source_function_create(target_callback, &target, &error);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_error_fini(&target.error);
    return Err{std::move(text)};
  }
  ArchivePtr archive(zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!archive) {
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_error_fini(&target.error);
    return Err{std::move(text)};
  }
  zip_error_fini(&error);
  auto fail = [&](zip_t* za) {
    std::string text = archive_error(za, target);
    archive.reset();  // the archive frees its source before the target it writes to goes
    zip_error_fini(&target.error);
    return Err{std::move(text)};
  };
  for (const ZipPart& part : parts) {
    // The last argument leaves the buffer uncopied and unfreed by the library, so each part's data
    // must outlive zip_close.
    zip_source_t* data = zip_source_buffer(archive.get(), part.data, part.size, 0);
    if (data == nullptr) return fail(archive.get());
    zip_int64_t index = zip_file_add(archive.get(), part.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A source that failed to be added is still owned here and must be freed.
      zip_source_free(data);
      return fail(archive.get());
    }
    if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index),
                                 part.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0)
      return fail(archive.get());
  }
  // All writing happens here; on failure the archive stays open and fail discards it.
  if (zip_close(archive.get()) != 0) return fail(archive.get());
  archive.release();  // closed: zip_close freed it
  zip_error_fini(&target.error);
  return ok_unit;
}

}  // namespace tarvolin
