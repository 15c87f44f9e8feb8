#pragma once
// Assembles the window shell: its facilities, the setup hook and the dispatcher, then the
// application from the configuration.

#include <memory>

#include "shell/gtk/window_shell.h"

namespace tarvolin::gtk {

class ShellBuilder {
 public:
  ShellBuilder& opener(std::unique_ptr<Opener> opener) {
    parts_.opener = std::move(opener);
    return *this;
  }
  ShellBuilder& dialogs(std::unique_ptr<GtkDialogs> dialogs) {
    parts_.dialogs = std::move(dialogs);
    return *this;
  }
  ShellBuilder& setup(SetupHook hook) {
    parts_.setup = std::move(hook);
    return *this;
  }
  ShellBuilder& invoke_handler(Dispatcher dispatch) {
    parts_.dispatch = std::move(dispatch);
    return *this;
  }
  Result<std::unique_ptr<WindowShell>, ShellError> build(AppConfig config, Runtime& runtime) && {
    return WindowShell::create(std::move(config), runtime, std::move(parts_));
  }

 private:
  ShellParts parts_;
};

}  // namespace tarvolin::gtk
