#include "media/ffmpeg_run.h"

#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>

#include "friendly_error.h"
#include "platform/sys_error.h"
#include "runtime/first_of.h"
#include "runtime/runtime.h"
#include "utf8.h"

namespace tarvolin {

namespace {

namespace asio = boost::asio;

constexpr std::size_t kReadBuffer = 8192;
constexpr std::size_t kLogLimit = 8000;
constexpr std::size_t kLogKeep = 4000;

// A signed 64-bit decimal: an optional sign, then one or more digits and nothing else.
std::optional<int64_t> parse_int64(std::string_view text) {
  // from_chars takes a leading '-' but not a '+'.
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool contains_already_exists(const std::string& log) {
  return ascii_lower(log).find("already exists") != std::string::npos;
}

bool deliver(UnboundedSender<OutputLine>& sender, std::uint8_t tag, std::string_view line) {
  if (!is_valid_utf8(line)) return false;
  return sender.send(OutputLine{tag, std::string(line)});
}

// Step 4: the lines until both streams end (false) or the job is cancelled (true).
asio::awaitable<bool> follow_output(App app, const std::string& id, ProgressTracker& tracker,
                                    std::string& log, CancelReceiver& cancel,
                                    UnboundedReceiver<OutputLine>& lines) {
  auto next_line = [&lines] { return lines.receive(); };
  for (;;) {
    // Nothing when cancelled; an empty value once both streams have ended.
    auto next = co_await unless_cancelled<std::optional<OutputLine>>(cancel, next_line);
    if (!next) co_return true;
    if (!*next) co_return false;
    const OutputLine& line = **next;
    if (line.tag == 1) {
      append_error_line(log, line.text);
    } else if (auto update = tracker.on_line(line.text)) {
      (void)emit_progress(*app.shell, id, update->percent, update->seconds);
    }
  }
}

}  // namespace

std::optional<ProgressUpdate> ProgressTracker::on_line(std::string_view line) {
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view key = line.substr(0, eq);
  std::string_view value = line.substr(eq + 1);
  if (key == "out_time_us" || key == "out_time_ms") {
    auto micros = parse_int64(value);
    if (!micros || *micros < 0) return std::nullopt;
    double seconds = static_cast<double>(*micros) / 1'000'000.0;
    if (!(seconds > last_seconds_)) return std::nullopt;
    return update(seconds);
  }
  if (key == "progress" && value == "end") return update(expected_.value_or(last_seconds_));
  return std::nullopt;
}

ProgressUpdate ProgressTracker::update(double seconds) {
  last_seconds_ = seconds;
  ProgressUpdate out{std::nullopt, seconds};
  if (expected_ && *expected_ > 0)
    out.percent = std::clamp(seconds / *expected_ * 100.0, 0.0, 100.0);
  return out;
}

void append_error_line(std::string& log, std::string_view line) {
  log.append(line);
  log.push_back('\n');
  if (log.size() <= kLogLimit) return;
  std::size_t cut = log.size() - kLogKeep;
  while (cut < log.size() && (static_cast<unsigned char>(log[cut]) & 0xC0) == 0x80) ++cut;
  log.erase(0, cut);
}

std::string output_write_failures(std::string_view error_log) {
  // "Error writing trailer of URL: REASON" and "Error closing file URL: REASON" (newer ffmpeg
  // drops the " of URL"/" URL" and puts the muxer in front). Both are printed at the very end of
  // the run, so they are in the tail that the log keeps.
  static constexpr std::string_view kReports[] = {"error writing trailer", "error closing file"};
  std::string found;
  while (!error_log.empty()) {
    const std::size_t nl = error_log.find('\n');
    const std::string_view line = error_log.substr(0, nl);
    error_log.remove_prefix(nl == std::string_view::npos ? error_log.size() : nl + 1);
    const std::string lower = ascii_lower(line);
    for (std::string_view report : kReports) {
      if (lower.find(report) == std::string::npos) continue;
      found.append(line);
      found.push_back('\n');
      break;
    }
  }
  return found;
}

JobOutcome ffmpeg_outcome(const ExitStatus& status, const std::string& error_log) {
  // ffmpeg's report of an existing output wins whatever the exit code says.
  if (contains_already_exists(error_log)) return JobOutcome::already_exists();
  if (!status.success()) return JobOutcome::failed(friendly_error(error_log));
  // ffmpeg exits 0 when the end of an output could not be written (the disk filled up while the
  // trailer went out), leaving a file cut short. Its final "total_size=" cannot tell: it is the
  // size the file system has, short or not. The message is made from the error reports alone:
  // they carry the system's reason, which an earlier complaint in the log (a damaged frame of
  // the input, say) must not outrank.
  if (std::string failures = output_write_failures(error_log); !failures.empty())
    return JobOutcome::failed(friendly_error(failures));
  return JobOutcome::done();
}

asio::awaitable<void> forward_lines(asio::readable_pipe pipe, UnboundedSender<OutputLine> sender,
                                    std::uint8_t tag) {
  std::array<char, kReadBuffer> buffer;
  std::string pending;
  for (;;) {
    auto [ec, n] =
        co_await pipe.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    // What is pending holds no line feed: only the new bytes are searched, so a long line
    // costs its length, not its length squared.
    const std::size_t searched = pending.size();
    pending.append(buffer.data(), n);
    std::size_t start = 0;
    for (std::size_t end;
         (end = pending.find('\n', std::max(start, searched))) != std::string::npos;
         start = end + 1) {
      std::string_view line(pending.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!deliver(sender, tag, line)) co_return;
    }
    pending.erase(0, start);
    if (ec == asio::error::eof) break;
    if (ec) co_return;
  }
  if (!pending.empty()) (void)deliver(sender, tag, pending);
}

asio::awaitable<JobOutcome> run_ffmpeg(App app, std::string id, std::filesystem::path ffmpeg,
                                       std::vector<std::string> args,
                                       std::optional<double> expected_seconds,
                                       CancelReceiver& cancel, std::vector<int> pass) {
  auto executor = co_await asio::this_coro::executor;
  auto child = ChildProcess::start(executor, ffmpeg, args, pass);
  if (!child) co_return JobOutcome::failed("Cannot start the conversion engine: " + child.error());

  auto [sender, lines] = make_unbounded_channel<OutputLine>();
  spawn_detached(executor, forward_lines(child->take_stdout(), sender, 0));
  spawn_detached(executor, forward_lines(child->take_stderr(), std::move(sender), 1));

  ProgressTracker tracker(expected_seconds);
  std::string log;
  if (co_await follow_output(app, id, tracker, log, cancel, lines)) {
    if (child->kill()) (void)co_await child->wait();
    co_return JobOutcome::cancelled();
  }
  // Both streams have ended; a cancel that arrives now is not looked at.
  auto status = co_await child->wait();
  if (!status) co_return JobOutcome::failed(status.error());
  co_return ffmpeg_outcome(*status, log);
}

asio::awaitable<JobOutcome> run_ffmpeg_to_file(App app, std::string id,
                                               std::filesystem::path ffmpeg, FfmpegWork work,
                                               std::optional<double> expected_seconds,
                                               CancelReceiver& cancel, JobFiles& files) {
  auto system_failure = [](int error) {
    return JobOutcome::failed(friendly_error(system_error_text(error)));
  };
  const NewFileErrors<JobOutcome> errors{system_failure, JobOutcome::already_exists(),
                                         system_failure};
  auto staged = start_new_file(files, work.output, errors);
  if (!staged) co_return std::move(staged).error();
  // The only descriptor passed: the child gets it as kFfmpegOutputFd.
  std::vector<int> pass{staged->descriptor()};
  JobOutcome outcome = co_await run_ffmpeg(std::move(app), std::move(id), std::move(ffmpeg),
                                           std::move(work.args), expected_seconds, cancel,
                                           std::move(pass));
  if (outcome.kind != JobOutcome::Kind::Done) co_return outcome;
  if (auto named = finish_new_file(files, *staged, errors); !named)
    co_return std::move(named).error();
  co_return outcome;
}

}  // namespace tarvolin
