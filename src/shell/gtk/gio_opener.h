#pragma once
// Opening files with their default application (GIO, else xdg-open) and showing them in their
// folder (the file manager's ShowItems call on the session bus, else the parent folder is opened).

#include "shell/ipc.h"

namespace tarvolin::gtk {

class GioOpener final : public Opener {
 public:
  // Both take absolute file-system paths only: a URL or a relative name is refused.
  Status<std::string> open_path(const std::string& path) override;
  Status<std::string> reveal(const std::vector<std::string>& paths) override;
};

}  // namespace tarvolin::gtk
