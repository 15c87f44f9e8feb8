#pragma once
// The application handle: what commands, the queue and the runners carry around to reach the
// shell (events, state store) and the run time. Cheap to copy; both outlive every task.

#include <memory>

#include "app_state.h"
#include "shell/shell.h"

namespace tarvolin {

class Runtime;

struct App {
  Shell* shell = nullptr;
  Runtime* runtime = nullptr;

  // The registered AppState; only valid once setup has run.
  AppState& state() const { return *shell->state().get<AppState>(); }
  Status<ShellError> emit(std::string_view event, std::string payload) const {
    return shell->emit(event, std::move(payload));
  }
};

}  // namespace tarvolin
