#pragma once
// The records that describe a job on its way through the system, and the four job events.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "job_files.h"
#include "naming/held_names.h"
#include "naming/output_names.h"
#include "platform/passed_fd.h"
#include "result.h"
#include "shell/shell.h"

namespace tarvolin {

// "queued", "running", "done", "failed" or "cancelled".
enum class JobStatus { Queued, Running, Done, Failed, Cancelled };
const char* job_status_text(JobStatus status);
std::optional<JobStatus> job_status_from_text(std::string_view text);

// The job record: a row of the jobs table, the payload of "job://added", an element of list_jobs.
struct Job {
  std::string id;
  std::string input;
  std::string name;
  std::string target;
  nlohmann::json request;  // null when the stored text is not JSON
  std::string status;      // a JobStatus word
  std::optional<std::string> output;
  std::optional<std::string> error;
  std::optional<uint64_t> size_bytes;
  int64_t created_at = 0;  // whole seconds since the epoch
};

// A PDF work item: run once with a progress callback (fraction done, 0 to 1) and the job's
// cancellation flag. Returns success or an error text; exactly "cancelled" means the flag stopped
// it, and a text containing "already exists" means an output name was taken.
class PdfJob {
 public:
  using Progress = std::function<void(double fraction)>;
  virtual ~PdfJob() = default;
  virtual Status<std::string> run(const Progress& progress, const std::atomic<bool>& cancel) = 0;
};

// The work of a job: a PDF work item or an ffmpeg run. An ffmpeg run always makes one output:
// the program creates that file (under its temporary name) and hands it to ffmpeg as the only
// descriptor it passes, the child's kFfmpegOutputFd, which the arguments name; it takes its
// final name once ffmpeg has succeeded.
inline constexpr int kFfmpegOutputFd = passed_descriptor_number(0);
struct FfmpegWork {
  FfmpegWork(std::vector<std::string> arguments, std::filesystem::path output_path)
      : args(std::move(arguments)), output(std::move(output_path)) {}
  std::vector<std::string> args;  // without the program name
  std::filesystem::path output;
};
using JobWork = std::variant<std::unique_ptr<PdfJob>, FfmpegWork>;

// What the runner knows of a job's outputs: the names chosen at the start (checked before the
// run, the first one reported when done) and the record of the files the job made.
struct JobOutputs {
  // Explicit, since each makes a new record of files: a braced list assigned to a job's outputs
  // would drop the record its work item already holds. Names chosen later go into `paths`.
  JobOutputs() = default;
  explicit JobOutputs(std::vector<std::filesystem::path> planned) : paths(std::move(planned)) {}
  explicit JobOutputs(std::initializer_list<std::filesystem::path> planned) : paths(planned) {}

  std::vector<std::filesystem::path> paths;
  // Page images are named by rule rather than listed: a PDF may claim a million pages.
  std::optional<PageImagePlan> page_images;
  // What the job makes; the work item holds the same record.
  std::shared_ptr<JobFiles> files = std::make_shared<JobFiles>();
  // The chosen names, held against other starts until the job has ended.
  std::shared_ptr<const NameHold> held_names;

  // Whether anything is at one of the chosen names.
  bool any_present() const;
  // The first chosen name, if any.
  std::optional<std::filesystem::path> first() const;
};

// What a start command hands to the queue.
struct JobSpec {
  std::optional<double> expected_seconds;
  std::string input;
  std::string name;
  std::string target;
  JobOutputs outputs;
  JobWork work;
  nlohmann::json request;
};


// How the work of a job ended.
struct JobOutcome {
  enum class Kind { Done, Cancelled, AlreadyExists, Failed };
  Kind kind = Kind::Done;
  std::string error;  // for Failed

  static JobOutcome done() { return {Kind::Done, {}}; }
  static JobOutcome cancelled() { return {Kind::Cancelled, {}}; }
  static JobOutcome already_exists() { return {Kind::AlreadyExists, {}}; }
  static JobOutcome failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  bool operator==(const JobOutcome&) const = default;
};

// The payload of "job://done": exactly the values of the final update.
struct JobDoneEvent {
  std::string id;
  std::string status;
  std::optional<std::string> output;
  std::optional<std::string> error;
  std::optional<uint64_t> size_bytes;
};

inline constexpr const char* kEventAdded = "job://added";
inline constexpr const char* kEventStatus = "job://status";
inline constexpr const char* kEventProgress = "job://progress";
inline constexpr const char* kEventDone = "job://done";

// Writers of the event payloads and the job record, compact and in their fixed key order.
nlohmann::ordered_json serialize_job(const Job& job);
// Adds "sizeBytes" (the count, or null) to the object being written.
void write_size_bytes(nlohmann::ordered_json& object, const std::optional<uint64_t>& size);
std::string job_added_payload(const Job& job);
std::string job_status_payload(const std::string& id, JobStatus status);
std::string job_progress_payload(const std::string& id, std::optional<double> percent,
                                 std::optional<double> seconds);
std::string job_done_payload(const JobDoneEvent& done);

// Sends "job://progress"; a non-finite number travels as null. Returns the shell's failure.
Status<ShellError> emit_progress(Shell& shell, const std::string& id, std::optional<double> percent,
                                 std::optional<double> seconds);

}  // namespace tarvolin
