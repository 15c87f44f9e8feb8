#pragma once
// Helpers of the engine tests: waiting for a condition, and a look at the processes and threads
// of this test program.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "job_files.h"

namespace tarvolin::testing {

// Makes a file the way a job's work does (`files` records it); fails the test when it cannot.
void write_made_file(JobFiles& files, const std::filesystem::path& path, std::string_view text);
// The names in `folder` that start with the marker of the program's temporaries.
std::vector<std::string> temporaries_in(const std::filesystem::path& folder);

// Polls `condition` until it holds or the time is up; returns whether it held.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Whether a process with this id still exists (a zombie counts).
bool process_exists(int pid);
// The number of threads of this process.
int thread_count();

}  // namespace tarvolin::testing
