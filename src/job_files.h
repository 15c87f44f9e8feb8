#pragma once
// The files one job makes. Each output is written under a hidden temporary name beside its final
// name ("{kStagedMarker}{tag}-{random}.{ext}", the tag being the job's id) and takes the final
// name only when complete, never replacing anything. The job keeps a record of the files it
// gave their names, and a cancelled or failed job removes those and nothing else. Temporaries
// left by a program that was killed are found again by the job's id at the next start.

#include <filesystem>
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

}  // namespace tarvolin
