#pragma once
// `tarvolin-dev serve`: hosts the back end over HTTP for browser tests and front-end work.

#include <cstdint>

#include "dev/dev_host.h"

namespace tarvolin::dev {

// Runs until SIGINT or SIGTERM. Exit code 0, or 1 when setup or listening failed.
int run_serve(const DevOptions& options, uint16_t port);

}  // namespace tarvolin::dev
