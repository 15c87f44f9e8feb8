#pragma once
// One run of ffmpeg for a media job: its progress lines become "job://progress" events, the
// tail of its error output is kept for the message, a cancel kills it, and its end becomes the
// job's outcome.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "job.h"
#include "platform/process.h"
#include "runtime/cancel_channel.h"
#include "runtime/unbounded_channel.h"

namespace tarvolin {

// Runs `ffmpeg` with `args` (without the program name) until it exits or the job is cancelled.
// `cancel` is only borrowed. The descriptors in `pass` reach the child as 3, 4, ….
boost::asio::awaitable<JobOutcome> run_ffmpeg(App app, std::string id, std::filesystem::path ffmpeg,
                                              std::vector<std::string> args,
                                              std::optional<double> expected_seconds,
                                              CancelReceiver& cancel,
                                              std::vector<int> pass = {});

// The run of a job's ffmpeg work: its output is created new under its temporary name, handed
// to ffmpeg as its descriptor kFfmpegOutputFd, and takes its final name when ffmpeg succeeded
// (AlreadyExists when the name was taken meanwhile). Otherwise the temporary goes.
boost::asio::awaitable<JobOutcome> run_ffmpeg_to_file(App app, std::string id,
                                                      std::filesystem::path ffmpeg,
                                                      FfmpegWork work,
                                                      std::optional<double> expected_seconds,
                                                      CancelReceiver& cancel, JobFiles& files);

// One line of the child's output; `tag` 0 is standard output, 1 standard error.
struct OutputLine {
  std::uint8_t tag = 0;
  std::string text;
};

// Reads `pipe` line by line and sends each line. Ends at the end of the stream, at a read
// error, at a line that is not UTF-8, or when the receiver is gone.
boost::asio::awaitable<void> forward_lines(boost::asio::readable_pipe pipe,
                                           UnboundedSender<OutputLine> sender, std::uint8_t tag);

// What a progress line asks to send.
struct ProgressUpdate {
  std::optional<double> percent;
  double seconds = 0;
  bool operator==(const ProgressUpdate&) const = default;
};

// Follows the "-progress pipe:1" lines of one run; the media time sent only ever grows, except
// that the "progress=end" line is always sent.
class ProgressTracker {
 public:
  explicit ProgressTracker(std::optional<double> expected_seconds) : expected_(expected_seconds) {}
  std::optional<ProgressUpdate> on_line(std::string_view line);

 private:
  ProgressUpdate update(double seconds);
  std::optional<double> expected_;
  double last_seconds_ = 0;
};

// Appends one error line and a line feed, keeping about the last 4000 bytes once the log grows
// past 8000, cut at the start of a character.
void append_error_line(std::string& log, std::string_view line);

// The lines of `error_log` in which ffmpeg reports that it could not finish writing an output,
// each followed by a line feed; empty when there are none.
std::string output_write_failures(std::string_view error_log);

// The outcome of an ffmpeg run that was not cancelled. An exit code of 0 is not enough for
// `Done`: ffmpeg must not have reported an output it could not finish writing.
JobOutcome ffmpeg_outcome(const ExitStatus& status, const std::string& error_log);

}  // namespace tarvolin
