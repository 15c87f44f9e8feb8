/*
 * Builds the /proc/self/fd path that names an open descriptor.
 */
#include "platform/passed_fd.h"

namespace tarvolin {

std::string own_descriptor_path(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace tarvolin
