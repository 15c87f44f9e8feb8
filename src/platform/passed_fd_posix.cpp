#include "platform/passed_fd.h"

namespace tarvolin {

std::string passed_descriptor_path(int child_fd) {
  return "/proc/self/fd/" + std::to_string(child_fd);
}

}  // namespace tarvolin
