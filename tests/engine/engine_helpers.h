#pragma once
// Helpers of the engine tests: waiting for a condition, and a look at the processes and threads
// of this test program.

#include <chrono>
#include <functional>

namespace tarvolin::testing {

// Polls `condition` until it holds or the time is up; returns whether it held.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Whether a process with this id still exists (a zombie counts).
bool process_exists(int pid);
// The number of threads of this process.
int thread_count();

}  // namespace tarvolin::testing
