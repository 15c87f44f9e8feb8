/*
 * Turns job records and the four job events into compact JSON with a fixed key order, and converts
 * a JobStatus to and from its word. serialize_job builds the record object, and job_added_payload
 * dumps it as it is. The status, progress and done payloads each build their own small object.
 * emit_progress hands the progress payload to the shell. The JobOutputs methods answer questions
 * about a job's chosen names: whether anything is there already, and which name comes first.
 */
#include "job.h"

#include <cmath>

namespace tarvolin {

namespace {

// The position of each word is its JobStatus value, so this must follow the enum's order: Failed
// is 3, which gives "failed".
constexpr const char* kStatusTexts[] = {"queued", "running", "done", "failed", "cancelled"};

// An absent value is written as null rather than left out, so every payload carries the same keys.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// A number that is not finite travels as null.
nlohmann::ordered_json finite_or_null(const std::optional<double>& value) {
  // An absent value and a NaN or infinity come out alike: a percent of NaN is written as
  // "percent":null.
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

std::string compact(const nlohmann::ordered_json& value) {
  // dump(-1) writes everything on one line with no indentation, and the replace handler puts
  // U+FFFD in place of invalid UTF-8 instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

const char* job_status_text(JobStatus status) { return kStatusTexts[static_cast<int>(status)]; }

std::optional<JobStatus> job_status_from_text(std::string_view text) {
  // 5 is the number of words in the table. The match is exact and case-sensitive, so "Done" gives
  // nullopt.
  for (int i = 0; i < 5; ++i)
    if (text == kStatusTexts[i]) return static_cast<JobStatus>(i);
  return std::nullopt;
}

// The key is always written; a missing size becomes null.
void write_size_bytes(nlohmann::ordered_json& object, const std::optional<uint64_t>& size) {
  object["sizeBytes"] = size ? nlohmann::ordered_json(*size) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json serialize_job(const Job& job) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = job.id;
  out["input"] = job.input;
  out["name"] = job.name;
  out["target"] = job.target;
  out["request"] = nlohmann::ordered_json(job.request);
  // The record already holds the status as a word and copies it as it is, while the status payload
  // converts from a JobStatus.
  out["status"] = job.status;
  out["output"] = optional_text(job.output);
  out["error"] = optional_text(job.error);
  write_size_bytes(out, job.size_bytes);
  out["createdAt"] = job.created_at;
  return out;
}

std::string job_added_payload(const Job& job) { return compact(serialize_job(job)); }

std::string job_status_payload(const std::string& id, JobStatus status) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = id;
  out["status"] = job_status_text(status);
  return compact(out);
}

std::string job_progress_payload(const std::string& id, std::optional<double> percent,
                                 std::optional<double> seconds) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = id;
  out["percent"] = finite_or_null(percent);
  out["seconds"] = finite_or_null(seconds);
  return compact(out);
}

std::string job_done_payload(const JobDoneEvent& done) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = done.id;
  // The done payload copies its status word as it is, just as the record does.
  out["status"] = done.status;
  out["output"] = optional_text(done.output);
  out["error"] = optional_text(done.error);
  write_size_bytes(out, done.size_bytes);
  return compact(out);
}

Status<ShellError> emit_progress(Shell& shell, const std::string& id, std::optional<double> percent,
                                 std::optional<double> seconds) {
  return shell.emit(kEventProgress, job_progress_payload(id, percent, seconds));
}

}  // namespace tarvolin

namespace tarvolin {

bool JobOutputs::any_present() const {
  // Anything at all counts, a dangling link included: writing through a stray link would put
  // the output somewhere the user never chose.
  for (const auto& path : paths)
    if (path_has_entry(path)) return true;
  // Page images have no list of names, so the plan itself is asked instead of being looped through
  // here.
  return page_images && page_images->any_taken();
}

std::optional<std::filesystem::path> JobOutputs::first() const {
  if (!paths.empty()) return paths.front();
  // Pages are counted from 1, and only a plan with at least one page gives a name.
  if (page_images && page_images->count > 0) return page_images->page(1);
  return std::nullopt;
}

}  // namespace tarvolin
