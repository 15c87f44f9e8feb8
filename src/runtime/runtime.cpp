#include "runtime/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace tarvolin {

Runtime::Runtime(unsigned task_threads, unsigned blocking_threads)
    : work_(io_.get_executor()), blocking_(blocking_threads) {
  for (unsigned i = 0; i < task_threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void spawn_detached(const boost::asio::any_io_executor& executor,
                    boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(executor, std::move(task), [](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "task failed: %s\n", ex.what());
    } catch (...) {
      std::fprintf(stderr, "task failed\n");
    }
    std::abort();
  });
}

void Runtime::spawn(boost::asio::awaitable<void> task) {
  spawn_detached(boost::asio::make_strand(io_), std::move(task));
}

void Runtime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  // Tasks first, so that none resumes once the program is ending: a job whose blocking work
  // ends meanwhile neither finishes nor lets a waiting job start.
  work_.reset();
  io_.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  // Work already running on the pool still uses the shell; wait for it before returning.
  blocking_.stop();
  blocking_.join();
}

}  // namespace tarvolin
