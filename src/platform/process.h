#pragma once
// Child processes: started from an argument vector (never a shell string) with standard input
// from the null device and standard output and error piped; killed and reaped when their owner
// lets go while they still run, and killed by the system when the program itself dies without
// letting go (a crash, SIGKILL).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/passed_fd.h"
#include "result.h"

namespace tarvolin {

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  bool success() const { return code == 0; }
  bool operator==(const ExitStatus&) const = default;
};

class ChildProcess {
 public:
  // Starts `program` with `args` (without the program name); a program without a slash is
  // looked up in PATH. The error is the system's text for why it could not start. The
  // descriptors in `pass` are the only others the child gets, as 3, 4, … in that order.
  static Result<ChildProcess, std::string> start(const boost::asio::any_io_executor& executor,
                                                 const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 const std::vector<int>& pass = {});
  ChildProcess(ChildProcess&&) noexcept;
  // Assigning over a running child would leak it.
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  // The read ends of the child's standard output and error; each can be taken once.
  boost::asio::readable_pipe take_stdout();
  boost::asio::readable_pipe take_stderr();

  int pid() const;
  // Sends the kill signal without waiting; fails when the child has already been reaped.
  Status<std::string> kill();
  // Waits until the child has exited and reaps it. The error is the system's text.
  boost::asio::awaitable<Result<ExitStatus, std::string>> wait();

 private:
  struct Impl;
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The whole output of a child that ran to its end.
struct CapturedRun {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs a child to its end, reading standard output and error fully into memory. The error is
// the system's text. The child is killed if the awaiting coroutine is cancelled or destroyed.
boost::asio::awaitable<Result<CapturedRun, std::string>> run_capture(
    boost::asio::any_io_executor executor, std::filesystem::path program,
    std::vector<std::string> args);

}  // namespace tarvolin
