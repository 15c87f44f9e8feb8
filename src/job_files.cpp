/*
 * Names a job's temporaries and keeps the record of the files it has committed. A JobFiles starts
 * with a random tag, and set_tag later replaces it with the job's id. create stages each file
 * under the marker, the tag and a dash. commit names the file and records its path and identity.
 * remove_made deletes only files that still match what was recorded. One mutex guards the tag and
 * the record.
 */
#include "job_files.h"

#include "platform/random.h"

namespace tarvolin {

std::string staged_prefix(std::string_view tag) {
  // For example, the tag "abc" gives ".tarvolin-part-abc-".
  return std::string(kStagedMarker) + std::string(tag) + "-";
}

void remove_job_temporaries(const std::filesystem::path& folder, std::string_view tag) {
  // An empty tag would make the prefix match other jobs' temporaries.
  if (tag.empty()) return;
  remove_staged_files(folder, staged_prefix(tag));
}

JobFiles::JobFiles() : tag_(random_uuid_v4()) {}

void JobFiles::set_tag(std::string tag) {
  std::lock_guard lock(mutex_);
  tag_ = std::move(tag);
}

std::string JobFiles::tag() const {
  std::lock_guard lock(mutex_);
  return tag_;
}

Result<StagedFile, int> JobFiles::create(const std::filesystem::path& final_path) {
  // The tag is read at each create, so set_tag must come before the first one; otherwise those
  // temporaries carry the random tag and are not found by the job's id.
  return StagedFile::create(final_path, staged_prefix(tag()));
}

Status<int> JobFiles::commit(StagedFile& file) {
  // The rename runs outside the lock; only the change to the record is locked.
  auto named = file.commit();
  if (!named) return Err{named.error()};
  std::lock_guard lock(mutex_);
  made_.push_back(Made{file.final_path(), *named});
  return ok_unit;
}

std::vector<std::filesystem::path> JobFiles::made() const {
  std::lock_guard lock(mutex_);
  std::vector<std::filesystem::path> paths;
  for (const Made& m : made_) paths.push_back(m.path);
  return paths;
}

uint64_t JobFiles::made_bytes() const {
  std::lock_guard lock(mutex_);
  uint64_t total = 0;
  for (const Made& m : made_) total += m.identity.size;
  return total;
}

void JobFiles::remove_made() {
  std::vector<Made> made;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties the record under the lock, so a second call removes nothing and the removal
    // runs unlocked. Comparing identities leaves alone a file that was replaced after it was
    // named.
    made.swap(made_);
  }
  for (const Made& m : made) remove_if_same_file(m.path, m.identity);
}

}  // namespace tarvolin
