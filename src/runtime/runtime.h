#pragma once
// The asynchronous run time: a few task threads driving one io_context for coroutines, and a
// pool for blocking work (PDF engine, file system). Destroy order: pool first, then tasks.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace tarvolin {

// Starts a detached task on `executor`. An exception that escapes it is a broken expectation:
// it is reported on standard error and ends the process.
void spawn_detached(const boost::asio::any_io_executor& executor,
                    boost::asio::awaitable<void> task);

class Runtime {
 public:
  explicit Runtime(unsigned task_threads = 2, unsigned blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }
  boost::asio::io_context::executor_type executor() { return io_.get_executor(); }
  boost::asio::thread_pool& blocking() { return blocking_; }

  // Starts a detached task on a strand of its own (see spawn_detached): the task and the
  // branches it starts never run at the same moment.
  void spawn(boost::asio::awaitable<void> task);

  // Stops the tasks, then waits for the blocking work that is under way; no task resumes
  // after this began. Suspended tasks are destroyed with the run time, after the pool.
  void shutdown();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
  bool stopped_ = false;
};

}  // namespace tarvolin
