#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/process.h"

// Boost 1.81's Process v2 forgets these two.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/optional.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/type_traits.hpp>

#include "platform/sys_error.h"

extern char** environ;

namespace tarvolin {

namespace {

namespace asio = boost::asio;
namespace bp = boost::process::v2;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct Pipe {
  Fd read;
  Fd write;
};

// Both ends close-on-exec, so a child started by another thread meanwhile inherits neither.
Result<Pipe, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Err{errno};
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

std::string error_text(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return system_error_text(ec.value());
  return ec.message();
}

// What the child needs, made before the fork: after it, the child may only make system calls.
struct ChildSetup {
  std::vector<std::string> candidates;  // the paths to try, in order
  std::vector<char*> argv;
  pid_t parent = 0;
  int out_fd = -1;
  int err_fd = -1;
  int report_fd = -1;  // where the child writes the errno of a failed start
  std::vector<int> pass;  // become the child's 3, 4, … (passed_descriptor_number)
};

// The program itself when it names a path; else each folder of PATH in turn, as the shell
// searches it (an empty entry is the working folder).
std::vector<std::string> exec_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* path = ::getenv("PATH");
  std::string_view folders = path ? path : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  for (;;) {
    size_t colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    candidates.push_back((folder.empty() ? std::string(".") : std::string(folder)) + "/" + program);
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return candidates;
}

constexpr size_t kMaxPassed = 16;

void close_from(int first, int last) {
  if (first > last) return;
  if (::syscall(SYS_close_range, first, last, 0) == 0) return;
  rlimit limit{};
  rlim_t end = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
  if (end == RLIM_INFINITY || end > (1u << 20)) end = 1u << 20;
  for (rlim_t fd = static_cast<rlim_t>(first); fd < end && fd <= static_cast<rlim_t>(last); ++fd)
    ::close(static_cast<int>(fd));
}

[[noreturn]] void child_failed(int report_fd, int errnum) {
  ssize_t ignored = ::write(report_fd, &errnum, sizeof errnum);
  (void)ignored;
  ::_exit(127);
}

// Runs in the forked child until exec. Only async-signal-safe calls: the other threads' locks
// were copied in whatever state they were.
[[noreturn]] void exec_child(const ChildSetup& setup) {
  // Killed when the spawning thread ends, which lives as long as the program: a host that dies
  // without running its destructors (a crash, SIGKILL) takes its children along.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_failed(setup.report_fd, errno);
  // The host died before the call above: nothing would ever stop this child.
  if (::getppid() != setup.parent) ::_exit(127);
  // Moved above the numbers the child ends up with first, so that the dup2 calls below never
  // meet one of them there. The report pipe keeps closing itself at exec.
  const int passed = static_cast<int>(setup.pass.size());
  const int above = passed_descriptor_number(setup.pass.size());
  const int report = ::fcntl(setup.report_fd, F_DUPFD_CLOEXEC, above);
  if (report < 0) child_failed(setup.report_fd, errno);
  const int out = ::fcntl(setup.out_fd, F_DUPFD, above);
  const int err = ::fcntl(setup.err_fd, F_DUPFD, above);
  const int in = ::open("/dev/null", O_RDONLY);
  if (out < 0 || err < 0 || in < 0) child_failed(report, errno);
  int moved[kMaxPassed];
  for (int i = 0; i < passed; ++i)
    if ((moved[i] = ::fcntl(setup.pass[static_cast<size_t>(i)], F_DUPFD, above)) < 0)
      child_failed(report, errno);
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) child_failed(report, errno);
  for (int i = 0; i < passed; ++i)
    if (::dup2(moved[i], passed_descriptor_number(static_cast<size_t>(i))) < 0)
      child_failed(report, errno);
  // Nothing else is inherited.
  close_from(above, report - 1);
  close_from(report + 1, INT_MAX);
  // Handlers first, then the mask, so no handler of the host ever runs here. The I/O threads
  // block or catch some signals; the tool gets them all back at their defaults.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  bool denied = false;
  for (const std::string& candidate : setup.candidates) {
    ::execve(candidate.c_str(), setup.argv.data(), environ);
    const int failure = errno;
    // As the shell searches: a folder without the program, or one it may not enter, is passed.
    if (failure == EACCES) denied = true;
    else if (failure != ENOENT && failure != ENOTDIR && failure != ESTALE && failure != ELOOP &&
             failure != ENAMETOOLONG)
      child_failed(report, failure);
  }
  child_failed(report, denied ? EACCES : ENOENT);
}

// Forks and starts the child; the pid, or the errno of why it did not start (the child is
// reaped then).
Result<pid_t, int> fork_exec(const ChildSetup& setup, Fd report_read, Fd report_write) {
  const pid_t pid = ::fork();
  if (pid < 0) return Err{errno};
  if (pid == 0) exec_child(setup);
  { Fd drop(std::move(report_write)); }  // or the read below would never see the end
  int errnum = 0;
  ssize_t n;
  do {
    n = ::read(report_read.get(), &errnum, sizeof errnum);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return pid;
  int ignored;
  while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
  }
  return Err{errnum};
}

// Every child is forked by this one thread, which is never stopped: the kernel sends the
// parent-death signal when the thread that forked the child ends, not the process, and the
// threads of the run time come and go with it.
class SpawnThread {
 public:
  static SpawnThread& instance() {
    // Never destroyed: it must outlive every other thread of the program.
    static SpawnThread* thread = new SpawnThread;
    return *thread;
  }

  Result<pid_t, int> spawn(const ChildSetup& setup, Fd report_read, Fd report_write) {
    Request request{&setup, std::move(report_read), std::move(report_write), std::nullopt};
    std::unique_lock lock(mutex_);
    queue_.push_back(&request);
    wake_.notify_all();
    wake_.wait(lock, [&] { return request.result.has_value(); });
    return *request.result;
  }

 private:
  struct Request {
    const ChildSetup* setup;
    Fd report_read;
    Fd report_write;
    std::optional<Result<pid_t, int>> result;
  };

  SpawnThread() { std::thread([this] { serve(); }).detach(); }

  [[noreturn]] void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !queue_.empty(); });
      Request* request = queue_.front();
      queue_.pop_front();
      lock.unlock();
      auto result = fork_exec(*request->setup, std::move(request->report_read),
                              std::move(request->report_write));
      lock.lock();
      request->result = result;
      wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Request*> queue_;
};

Result<pid_t, int> spawn_piped(const std::string& program, const std::vector<std::string>& args,
                               int out_fd, int err_fd, const std::vector<int>& pass) {
  // A NUL would silently cut an argument short and run a different command line.
  if (program.find('\0') != std::string::npos) return Err{EINVAL};
  for (const auto& arg : args)
    if (arg.find('\0') != std::string::npos) return Err{EINVAL};
  if (pass.size() > kMaxPassed) return Err{EINVAL};
  ChildSetup setup;
  setup.candidates = exec_candidates(program);
  setup.argv.reserve(args.size() + 2);
  setup.argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) setup.argv.push_back(const_cast<char*>(arg.c_str()));
  setup.argv.push_back(nullptr);
  setup.parent = ::getpid();
  setup.out_fd = out_fd;
  setup.err_fd = err_fd;
  setup.pass = pass;
  auto report = make_pipe();
  if (!report) return Err{report.error()};
  setup.report_fd = report->write.get();
  return SpawnThread::instance().spawn(setup, std::move(report->read), std::move(report->write));
}

ExitStatus decode_wait_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

// Default-constructible, as the parallel wait of both streams requires.
struct StreamText {
  std::string data;
  std::optional<std::string> error;
};

asio::awaitable<StreamText> read_to_end(asio::readable_pipe& pipe) {
  StreamText text;
  std::array<char, 8192> buffer;
  for (;;) {
    auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buffer), use_tuple);
    text.data.append(buffer.data(), n);
    if (ec == asio::error::eof) co_return text;
    if (ec) {
      text.error = error_text(ec);
      co_return text;
    }
  }
}

}  // namespace

struct ChildProcess::Impl {
  Impl(bp::process p, asio::readable_pipe o, asio::readable_pipe e)
      : process(std::move(p)), out(std::move(o)), err(std::move(e)) {}
  // Killed and reaped on destruction unless detached after its exit was collected.
  bp::process process;
  std::optional<asio::readable_pipe> out;
  std::optional<asio::readable_pipe> err;
  std::optional<ExitStatus> exited;
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

Result<ChildProcess, std::string> ChildProcess::start(const asio::any_io_executor& executor,
                                                      const std::filesystem::path& program,
                                                      const std::vector<std::string>& args,
                                                      const std::vector<int>& pass) {
  auto out = make_pipe();
  if (!out) return Err{system_error_text(out.error())};
  auto err = make_pipe();
  if (!err) return Err{system_error_text(err.error())};
  auto pid = spawn_piped(program.string(), args, out->write.get(), err->write.get(), pass);
  if (!pid) return Err{system_error_text(pid.error())};
  // Our write ends must close now, or the reads would never see the end of the streams.
  { Fd drop_out(out->write.release()), drop_err(err->write.release()); }
  try {
    asio::readable_pipe out_pipe(executor, out->read.get());
    out->read.release();
    asio::readable_pipe err_pipe(executor, err->read.get());
    err->read.release();
    // Last, so that when it fails no process object has taken charge of the child yet.
    bp::process process(executor, *pid);
    return ChildProcess(
        std::make_unique<Impl>(std::move(process), std::move(out_pipe), std::move(err_pipe)));
  } catch (const boost::system::system_error& e) {
    ::kill(*pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
    return Err{error_text(e.code())};
  }
}

asio::readable_pipe ChildProcess::take_stdout() {
  asio::readable_pipe pipe = std::move(*impl_->out);
  impl_->out.reset();
  return pipe;
}

asio::readable_pipe ChildProcess::take_stderr() {
  asio::readable_pipe pipe = std::move(*impl_->err);
  impl_->err.reset();
  return pipe;
}

int ChildProcess::pid() const { return impl_->process.id(); }

Status<std::string> ChildProcess::kill() {
  // After the exit was collected the id may belong to another process already.
  if (impl_->exited) return Err{system_error_text(ESRCH)};
  boost::system::error_code ec;
  impl_->process.terminate(ec);
  if (ec) return Err{error_text(ec)};
  return ok_unit;
}

asio::awaitable<Result<ExitStatus, std::string>> ChildProcess::wait() {
  Impl& impl = *impl_;
  if (impl.exited) co_return *impl.exited;
  auto [ec, code] = co_await impl.process.async_wait(use_tuple);
  (void)code;
  if (ec) co_return Err{error_text(ec)};
  ExitStatus status = decode_wait_status(impl.process.native_exit_code());
  // Reaped: let go of the id so that the destructor never signals a reused one.
  impl.process.detach();
  impl.exited = status;
  co_return status;
}

asio::awaitable<Result<CapturedRun, std::string>> run_capture(asio::any_io_executor executor,
                                                              std::filesystem::path program,
                                                              std::vector<std::string> args) {
  using namespace asio::experimental::awaitable_operators;
  auto child = ChildProcess::start(executor, program, args);
  if (!child) co_return Err{std::move(child).error()};
  asio::readable_pipe out = child->take_stdout();
  asio::readable_pipe err = child->take_stderr();
  auto both = read_to_end(out) && read_to_end(err);
  auto [out_text, err_text] = co_await std::move(both);
  if (out_text.error || err_text.error) {
    (void)child->kill();
    (void)co_await child->wait();
    co_return Err{out_text.error ? *out_text.error : *err_text.error};
  }
  auto status = co_await child->wait();
  if (!status) co_return Err{std::move(status).error()};
  co_return CapturedRun{*status, std::move(out_text.data), std::move(err_text.data)};
}

}  // namespace tarvolin
