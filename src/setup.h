#pragma once
// Start-up of the back end: the setup hook that runs once, on the main thread, after the window
// exists and before the first command is served.

#include <filesystem>
#include <functional>
#include <string>

#include "app.h"
#include "result.h"
#include "shell/shell.h"

namespace tarvolin {

// What the shell offers the setup hook.
struct SetupEnv {
  // The per-user application-data folder (the parent of the identifier's folder); its error
  // text is the shell's ("unknown path").
  std::function<Result<std::filesystem::path, ShellError>()> app_data_root;
  std::string identifier;  // "app.tarvolin.desktop"
  // The running executable's full path, or the errno of the failure.
  std::function<Result<std::filesystem::path, int>()> current_exe;
};

// The data folder: the application-data folder joined with the identifier. The shell's error
// when the system names no application-data folder.
Result<std::filesystem::path, ShellError> data_folder(const SetupEnv& env);

// Prepares the data folder, opens the database, loads the settings and registers AppState.
// Returns the display text of the first failure.
Status<std::string> setup(App app, const SetupEnv& env);

// The fatal message the shell writes when setup fails.
std::string setup_failure_message(const std::string& display);

}  // namespace tarvolin
