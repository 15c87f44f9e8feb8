#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <optional>
#include <thread>

#include "engine/engine_helpers.h"
#include "support/run_sync.h"
#include "support/test_support.h"

namespace tarvolin {
namespace {

using namespace testing;
namespace asio = boost::asio;

boost::asio::awaitable<Result<CapturedRun, std::string>> capture(std::filesystem::path program,
                                                                 std::vector<std::string> args) {
  auto ex = co_await asio::this_coro::executor;
  co_return co_await run_capture(ex, std::move(program), std::move(args));
}

CapturedRun capture_ok(const std::filesystem::path& program, std::vector<std::string> args = {}) {
  auto run = run_sync(capture(program, std::move(args)));
  EXPECT_TRUE(run.ok()) << (run.ok() ? "" : run.error());
  return run.ok() ? std::move(*run) : CapturedRun{};
}

TEST(Process, CapturesBothStreamsAndHowTheChildEnded) {
  TempDir dir;
  struct Case {
    const char* body;
    const char* out;
    const char* err;
    ExitStatus status;
  } cases[] = {
      {"echo hello; echo oops >&2; exit 3", "hello\n", "oops\n", {3, {}}},
      {"printf 'no newline'", "no newline", "", {0, {}}},
      {"echo before; kill -9 $$", "before\n", "", {{}, 9}},
      // Standard input is the null device: cat sees its end at once.
      {"cat; echo done", "done\n", "", {0, {}}},
  };
  for (const auto& c : cases) {
    auto script = write_script(dir / "child", c.body);
    CapturedRun run = capture_ok(script);
    EXPECT_EQ(run.out, c.out) << c.body;
    EXPECT_EQ(run.err, c.err) << c.body;
    EXPECT_EQ(run.status, c.status) << c.body;
  }
}

TEST(Process, LargeOutputOnBothStreamsIsReadFully) {
  // More than a pipe buffer on each stream at once: reading one stream to its end before the
  // other would deadlock.
  CapturedRun run =
      capture_ok("sh", {"-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2"});
  EXPECT_EQ(run.out.size(), 300000u);
  EXPECT_EQ(run.err.size(), 200000u);
}

TEST(Process, ProgramWithoutSlashIsFoundInPath) {
  CapturedRun run = capture_ok("sh", {"-c", "echo \"$0|$1\"", "a b", "c;d"});
  EXPECT_EQ(run.out, "a b|c;d\n");
}

TEST(Process, MissingProgramGivesTheSystemText) {
  for (const char* program : {"/nonexistent/tool", "tarvolin-no-such-tool"}) {
    auto run = run_sync(capture(program, {}));
    ASSERT_FALSE(run.ok()) << program;
    EXPECT_EQ(run.error(), "No such file or directory (os error 2)");
  }
}

TEST(Process, ArgumentWithNulIsRefused) {
  std::string arg("a\0b", 3);
  auto run = run_sync(capture("echo", {arg}));
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), "Invalid argument (os error 22)");
}

TEST(Process, ChildInheritsNoDescriptorsAndDefaultSignals) {
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately not close-on-exec
  ASSERT_GE(leaky, 3);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  auto old_handler = ::signal(SIGUSR2, SIG_IGN);

  // The shell tests its own descriptors without opening any; grep reports its own signal
  // state, as we started it.
  CapturedRun fds = capture_ok(
      "sh", {"-c", "for n in $(seq 3 64); do [ -e /proc/$$/fd/$n ] && echo $n; done; true"});
  CapturedRun run = capture_ok("grep", {"-E", "^Sig(Blk|Ign)", "/proc/self/status"});

  ::signal(SIGUSR2, old_handler);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(leaky);
  EXPECT_EQ(fds.out, "");
  EXPECT_NE(run.out.find("SigBlk:\t0000000000000000"), std::string::npos) << run.out;
  // glibc keeps its own two real-time signals ignored; the one we ignored must be back.
  auto ign = run.out.find("SigIgn:\t");
  ASSERT_NE(ign, std::string::npos) << run.out;
  unsigned long long ignored = std::stoull(run.out.substr(ign + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGUSR2 - 1)), 0u) << run.out;
}

boost::asio::awaitable<Result<ExitStatus, std::string>> run_passing(std::vector<std::string> args,
                                                                    std::vector<int> pass) {
  auto ex = co_await asio::this_coro::executor;
  auto child = ChildProcess::start(ex, "sh", args, pass);
  if (!child) co_return Err{child.error()};
  co_return co_await child->wait();
}

// Chosen descriptors reach the child as 3, 4, … (whatever their numbers here), writable through
// the path the child names them by; nothing else does.
TEST(Process, PassedDescriptorsAndNothingElse) {
  TempDir dir;
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately not close-on-exec
  int first = ::open((dir / "first").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  int second = ::open((dir / "second").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(first, 3);
  ASSERT_GE(second, 3);
  const std::string script =
      "printf one > " + passed_descriptor_path(3) + "; printf two >&4; for n in $(seq 5 64); do "
      "[ -e /proc/$$/fd/$n ] && echo $n > \"$0\"; done; true";
  auto run = run_sync(run_passing({"-c", script, (dir / "extra").string()}, {second, first}));
  ::close(leaky);
  ::close(first);
  ::close(second);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->code, 0);
  EXPECT_EQ(read_file(dir / "second"), "one");
  EXPECT_EQ(read_file(dir / "first"), "two");
  EXPECT_FALSE(std::filesystem::exists(dir / "extra"));
}

TEST(Process, KillThenWaitReportsTheSignalAndAfterwardsKillFails) {
  auto body = []() -> asio::awaitable<std::pair<ExitStatus, bool>> {
    auto ex = co_await asio::this_coro::executor;
    auto child = ChildProcess::start(ex, "sleep", {"30"});
    EXPECT_TRUE(child.ok());
    EXPECT_TRUE(child->kill().ok());
    auto status = co_await child->wait();
    bool second_kill = child->kill().ok();
    co_return std::pair{*status, second_kill};
  };
  auto [status, second_kill] = run_sync(body());
  EXPECT_EQ(status, (ExitStatus{{}, SIGKILL}));
  EXPECT_FALSE(second_kill);
}

// The state letter of a process in /proc ('Z' once it has ended unreaped), or 0 when it is gone.
char process_state(int pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

TEST(Process, ChildOutlivesTheThreadThatStartedIt) {
  // The system's parent-death signal follows the thread that started the child, not the
  // program: a child started from a thread that has ended since must still run.
  asio::io_context io;
  std::optional<ChildProcess> child;
  int starter = 0;
  std::thread([&] {
    starter = static_cast<int>(::gettid());
    auto started = ChildProcess::start(io.get_executor(), "sleep", {"30"});
    if (started) child.emplace(std::move(*started));
  }).join();
  ASSERT_TRUE(child.has_value());
  // Gone from the task list only after the system has sent its parent-death signals.
  const std::string task = "/proc/self/task/" + std::to_string(starter);
  ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(task); }));
  const char state = process_state(child->pid());
  EXPECT_TRUE(state != 0 && state != 'Z') << "state " << state;
  EXPECT_TRUE(child->kill().ok());
  // The child's wait belongs to the context it was started on.
  std::optional<Result<ExitStatus, std::string>> status;
  auto wait = [&]() -> asio::awaitable<void> { status.emplace(co_await child->wait()); };
  asio::co_spawn(io, wait(), asio::detached);
  io.run_for(std::chrono::seconds(60));
  ASSERT_TRUE(status && status->ok());
  EXPECT_EQ(**status, (ExitStatus{{}, SIGKILL}));
}

int read_pid(const std::filesystem::path& file) {
  if (!eventually([&] { return read_file(file).find('\n') != std::string::npos; })) return -1;
  return std::stoi(read_file(file));
}

TEST(Process, ChildDiesWithTheCoroutineThatAwaitsIt) {
  TempDir dir;
  auto script = write_script(dir / "sleeper", "echo $$ > \"$1\"; exec sleep 30");
  int pid = -1;
  {
    asio::io_context io;
    std::vector<std::string> args{(dir / "pid").string()};
    auto body = [&]() -> asio::awaitable<void> { (void)co_await capture(script, args); };
    asio::co_spawn(io, body(), asio::detached);
    std::thread runner([&] { io.run_for(std::chrono::seconds(60)); });
    pid = read_pid(dir / "pid");
    io.stop();
    runner.join();
  }  // the suspended coroutine and its child go with the io_context
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(process_exists(pid));
}

TEST(Process, ChildDiesWhenTheCaptureLosesARace) {
  using namespace asio::experimental::awaitable_operators;
  TempDir dir;
  auto script = write_script(dir / "sleeper", "echo $$ > \"$1\"; exec sleep 30");
  // The capture loses to the child having written its pid, so the child surely ran.
  auto pid_written = [&]() -> asio::awaitable<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read_file(dir / "pid").find('\n') == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) co_return false;
      timer.expires_after(std::chrono::milliseconds(2));
      co_await timer.async_wait(asio::use_awaitable);
    }
    co_return true;
  };
  auto body = [&]() -> asio::awaitable<bool> {
    auto ex = co_await asio::this_coro::executor;
    auto finished = [&]() -> asio::awaitable<bool> {
      std::vector<std::string> args{(dir / "pid").string()};
      auto run = co_await run_capture(ex, script, std::move(args));
      co_return run.ok();
    };
    auto run = finished();
    auto written = pid_written();
    auto first = co_await (std::move(run) || std::move(written));
    co_return first.index() == 1 && std::get<1>(first);
  };
  EXPECT_TRUE(run_sync(body()));
  int pid = read_pid(dir / "pid");
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(process_exists(pid));
}

TEST(Process, ManyThreadsSpawnAtOnce) {
  asio::io_context io;
  std::atomic<int> good{0};
  constexpr int kChildren = 60;
  auto one = [&](int i) -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    std::vector<std::string> args{"-c", "echo $0", std::to_string(i)};
    auto run = co_await run_capture(ex, "sh", std::move(args));
    if (run.ok() && run->out == std::to_string(i) + "\n" && run->status.success()) ++good;
  };
  for (int i = 0; i < kChildren; ++i) asio::co_spawn(io, one(i), asio::detached);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { io.run(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), kChildren);
}

}  // namespace
}  // namespace tarvolin
