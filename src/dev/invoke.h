#pragma once
// `tarvolin-dev invoke`: runs commands in order through the real dispatcher and prints every
// event and reply as one JSON object per line.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dev/dev_host.h"

namespace tarvolin::dev {

struct CommandLineCall {
  std::string cmd;
  nlohmann::json args;
};

// Exit code: 0 when every command replied without error, 1 otherwise.
int run_invoke(const DevOptions& options, const std::vector<CommandLineCall>& calls);

}  // namespace tarvolin::dev
