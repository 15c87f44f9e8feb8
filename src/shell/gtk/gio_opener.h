#pragma once
// Opening files with their default application (GIO, else xdg-open) and showing them in their
// folder (the file manager's ShowItems call on the session bus, else the parent folder is opened).

#include "shell/ipc.h"

namespace tarvolin::gtk {

class GioOpener final : public Opener {
 public:
  // Both take absolute file-system paths only: a URL or a relative name is refused.
  Status<std::string> open_path(const std::string& path) override;
  // Asks the file manager without waiting for it on the main thread; `done` comes from the main
  // loop once it has answered, or once the parent folders were opened instead.
  void reveal(const std::vector<std::string>& paths, Done done) override;
};

}  // namespace tarvolin::gtk
