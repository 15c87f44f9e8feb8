#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>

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

// A posix_spawn argument object, destroyed with its owner.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { Init(&value_); }
  ~SpawnObject() { Destroy(&value_); }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  T* get() { return &value_; }

 private:
  T value_;
};
using FileActions = SpawnObject<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init,
                                ::posix_spawn_file_actions_destroy>;
using SpawnAttr = SpawnObject<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

std::string error_text(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return system_error_text(ec.value());
  return ec.message();
}

// Standard input from /dev/null, output and error to the pipes, nothing else inherited, and the
// signal mask and handlers back to their defaults (the I/O threads block or catch some).
int prepare_spawn(FileActions& actions, SpawnAttr& attr, int out_fd, int err_fd) {
  int rc = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), out_fd, 1);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), err_fd, 2);
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(attr.get(), &none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(attr.get(), &all);
  if (rc == 0)
    rc = ::posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  return rc;
}

Result<pid_t, int> spawn_piped(const std::string& program, const std::vector<std::string>& args,
                               int out_fd, int err_fd) {
  // A NUL would silently cut an argument short and run a different command line.
  if (program.find('\0') != std::string::npos) return Err{EINVAL};
  for (const auto& arg : args)
    if (arg.find('\0') != std::string::npos) return Err{EINVAL};
  FileActions actions;
  SpawnAttr attr;
  if (int rc = prepare_spawn(actions, attr, out_fd, err_fd); rc != 0) return Err{rc};
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches PATH only for a name without a slash.
  int rc = ::posix_spawnp(&pid, program.c_str(), actions.get(), attr.get(), argv.data(), environ);
  if (rc != 0) return Err{rc};
  return pid;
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
                                                      const std::vector<std::string>& args) {
  auto out = make_pipe();
  if (!out) return Err{system_error_text(out.error())};
  auto err = make_pipe();
  if (!err) return Err{system_error_text(err.error())};
  auto pid = spawn_piped(program.string(), args, out->write.get(), err->write.get());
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
