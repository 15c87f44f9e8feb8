#pragma once
// The files one job makes. Each output is written under a hidden temporary name beside its final
// name ("{kStagedMarker}{tag}-{random}.{ext}", the tag being the job's id) and takes the final
// name only when complete, never replacing anything. The job keeps a record of the files it
// gave their names, and a cancelled or failed job removes those and nothing else. Temporaries
// left by a program that was killed are found again by the job's id at the next start. Every
// writer of an output makes it through write_new_file below (or its two steps), wording the
// failures its own way. Not every file a job writes goes through it: images to PDF writes the
// document it builds out to a temporary of its own (JobFiles::create), reads it back and lets
// it go, never naming or recording it; that temporary goes when dropped, or by the job's id at
// the next start.

#include <cerrno>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/staged_file.h"
#include "result.h"

namespace tarvolin {

// The start of every temporary name the program makes.
inline constexpr std::string_view kStagedMarker = ".tarvolin-part-";

// The start of the temporary names of the job tagged `tag`.
std::string staged_prefix(std::string_view tag);

// Removes the temporaries that the job tagged `tag` left in `folder`.
void remove_job_temporaries(const std::filesystem::path& folder, std::string_view tag);

// Shared by a job's runner and its work; safe from any thread.
class JobFiles {
 public:
  // A fresh random tag until the queue gives the job its id.
  JobFiles();
  void set_tag(std::string tag);
  std::string tag() const;

  // A new temporary for `final_path`; errors are errno values.
  Result<StagedFile, int> create(const std::filesystem::path& final_path);
  // Gives the file its final name and records it as the job's. EEXIST when the name is taken.
  Status<int> commit(StagedFile& file);

  // The final paths of the files made so far, in the order they were made.
  std::vector<std::filesystem::path> made() const;
  // Their sizes when they took their names, added up.
  uint64_t made_bytes() const;
  // Removes each file made so far that is still the one made.
  void remove_made();

 private:
  struct Made {
    std::filesystem::path path;
    FileIdentity identity;  // as it was when it took its name
  };
  mutable std::mutex mutex_;
  std::string tag_;
  std::vector<Made> made_;
};

// How a writer words each way a new file of its job can fail to be made, as its own error
// value; the int is the errno value of the step that failed.
template <class Error>
struct NewFileErrors {
  std::function<Error(int)> not_created;  // its temporary could not be created
  Error name_taken;                       // something took the name before the file was complete
  std::function<Error(int)> not_named;    // complete, it could not take its name
};

// The first step of a new file: its temporary for `final_path` (JobFiles::create).
template <class Error>
Result<StagedFile, Error> start_new_file(JobFiles& files, const std::filesystem::path& final_path,
                                         const NewFileErrors<Error>& errors) {
  auto file = files.create(final_path);
  if (!file) return Err{errors.not_created(file.error())};
  return std::move(*file);
}

// The last step: the complete file takes its name and the job's record (JobFiles::commit), or
// the temporary goes and whatever holds the name by now is left alone.
template <class Error>
Status<Error> finish_new_file(JobFiles& files, StagedFile& file,
                              const NewFileErrors<Error>& errors) {
  auto named = files.commit(file);
  if (named) return ok_unit;
  if (named.error() == EEXIST) return Err{errors.name_taken};
  return Err{errors.not_named(named.error())};
}

// Makes a new file at `final_path`, filled by `fill` (Status<Error>(OutputFile&)) between the
// two steps. A failed fill's error is returned as it is, and the temporary goes with it. A
// writer whose content comes by other means (a child process writing to the descriptor) takes
// the two steps itself.
template <class Error, class Fill>
Status<Error> write_new_file(JobFiles& files, const std::filesystem::path& final_path,
                             const NewFileErrors<Error>& errors, Fill&& fill) {
  auto file = start_new_file(files, final_path, errors);
  if (!file) return Err{std::move(file).error()};
  if (Status<Error> filled = fill(file->file()); !filled) return filled;
  return finish_new_file(files, *file, errors);
}

}  // namespace tarvolin
