#pragma once
// Helpers of the engine tests: running a coroutine to its end, stand-in programs written at
// test time, and a look at the processes and threads of this test program.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tarvolin::testing {

template <class T>
boost::asio::awaitable<void> store_result(boost::asio::awaitable<T> task, std::optional<T>* out) {
  out->emplace(co_await std::move(task));
}

// Runs `task` on a fresh io_context of one thread until nothing is left to do.
template <class T>
T run_sync(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  std::optional<T> result;
  boost::asio::co_spawn(io, store_result(std::move(task), &result), boost::asio::detached);
  io.run();
  return std::move(*result);
}

inline void run_sync(boost::asio::awaitable<void> task) {
  boost::asio::io_context io;
  boost::asio::co_spawn(io, std::move(task), boost::asio::detached);
  io.run();
}

// Writes an executable shell script with `body` after the "#!/bin/sh" line.
std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body);

// Polls `condition` until it holds or the time is up; returns whether it held.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Whether a process with this id still exists (a zombie counts).
bool process_exists(int pid);
// The number of threads of this process.
int thread_count();

}  // namespace tarvolin::testing
