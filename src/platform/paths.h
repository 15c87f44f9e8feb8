#pragma once
// Where the program keeps per-user data and where its executable lives, as the operating
// system says. Used by the window and by the developer tool.

#include <filesystem>

#include "result.h"
#include "shell/shell.h"

namespace tarvolin {

// The per-user application-data folder (the parent of the identifier's folder): on Linux
// $XDG_DATA_HOME, else $HOME/.local/share. "unknown path" when neither names an absolute folder.
Result<std::filesystem::path, ShellError> app_data_root();

// The same, from the two variables' values (null when unset).
Result<std::filesystem::path, ShellError> app_data_root_from(const char* xdg_data_home,
                                                             const char* home);

// The running executable's full path, or the errno of the failure.
Result<std::filesystem::path, int> current_exe();

}  // namespace tarvolin
