/*
 * Starts the back end without a window for the developer tool. Setup is pointed at either a given
 * data folder or a temporary one that is deleted when the host goes away. DevHost::start builds
 * the host first, so the scratch folder lives inside it. It then builds a setup environment whose
 * root and identifier split the chosen folder, so the database lands directly inside that folder.
 */
#include "dev/dev_host.h"

#include <errno.h>
#include <stdlib.h>

#include "platform/paths.h"
#include "platform/sys_error.h"
#include "setup.h"

namespace tarvolin::dev {

namespace {

// The executable's path: the given folder stands in for the tool's own one.
Result<std::filesystem::path, int> exe_path(const std::optional<std::filesystem::path>& exe_dir) {
  // With no folder given, the real path of the running executable is used.
  if (!exe_dir) return current_exe();
  std::error_code ec;
  auto folder = std::filesystem::absolute(*exe_dir, ec);
  if (ec) return Err{ec.value()};
  // For example, exe_dir bin under the working directory /w gives /w/bin/tarvolin-dev.
  return folder / "tarvolin-dev";
}

}  // namespace

ScratchDir::~ScratchDir() {
  // An empty path means create never succeeded, so nothing is removed; removal errors are ignored.
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Status<std::string> ScratchDir::create() {
  constexpr std::string_view kFailed = "cannot create a temporary data folder: ";
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return Err{std::string(kFailed) + system_error_text(ec.value())};
  std::string pattern = (temp / "tarvolin-dev-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the mutable buffer is passed; path_ is set
  // only on success.
  if (!mkdtemp(pattern.data())) return Err{std::string(kFailed) + system_error_text(errno)};
  path_ = pattern;
  return ok_unit;
}

DevHost::DevHost(HeadlessShell::EventSink sink)
    : shell_(std::move(sink)), runtime_(std::make_unique<Runtime>()) {}

DevHost::~DevHost() { stop(); }

void DevHost::stop() { runtime_->shutdown(); }

Result<std::unique_ptr<DevHost>, std::string> DevHost::start(const DevOptions& options,
                                                            HeadlessShell::EventSink sink) {
  std::unique_ptr<DevHost> host(new DevHost(std::move(sink)));
  std::filesystem::path data_dir;
  if (options.data_dir) {
    std::error_code ec;
    data_dir = std::filesystem::absolute(*options.data_dir, ec).lexically_normal();
    if (ec) return Err{"cannot use the data folder: " + system_error_text(ec.value())};
    // lexically_normal keeps a trailing separator, which leaves an empty filename. For example,
    // /home/me/data/ becomes /home/me/data, so the split below still gives root /home/me and
    // identifier data.
    if (!data_dir.has_filename()) data_dir = data_dir.parent_path();
  } else {
    if (auto made = host->scratch_.create(); !made) return Err{made.error()};
    data_dir = host->scratch_.path();
  }
  // Setup joins the root and the identifier; splitting the data folder that way makes setup
  // open tarvolin.db right inside it.
  SetupEnv env;
  env.app_data_root = [root = data_dir.parent_path()] {
    return Result<std::filesystem::path, ShellError>(root);
  };
  env.identifier = data_dir.filename().string();
  env.current_exe = [exe_dir = options.exe_dir] { return exe_path(exe_dir); };
  if (auto ok = setup(host->app(), env); !ok) return Err{setup_failure_message(ok.error())};
  return host;
}

}  // namespace tarvolin::dev
