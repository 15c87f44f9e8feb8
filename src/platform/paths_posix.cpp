/*
 * Finds the per-user data root from XDG_DATA_HOME or HOME, and the executable's path by reading
 * the /proc/self/exe link.
 */
#include "platform/paths.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace tarvolin {

Result<std::filesystem::path, ShellError> app_data_root_from(const char* xdg_data_home,
                                                             const char* home) {
  // A relative value is not a base directory and is ignored, as the XDG rules say.
  if (xdg_data_home && xdg_data_home[0] == '/') return std::filesystem::path(xdg_data_home);
  // A relative HOME is skipped just like a relative XDG_DATA_HOME.
  if (home && home[0] == '/') return std::filesystem::path(home) / ".local" / "share";
  return Err{ShellError{"unknown path"}};
}

Result<std::filesystem::path, ShellError> app_data_root() {
  return app_data_root_from(getenv("XDG_DATA_HOME"), getenv("HOME"));
}

Result<std::filesystem::path, int> current_exe() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return Err{errno};
    // readlink truncates without saying so, so a result filling the buffer may be cut; the buffer
    // doubles (256, 512, …) and is read again.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return std::filesystem::path(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace tarvolin
