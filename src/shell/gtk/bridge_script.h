#pragma once
// The page's side of the window's channel: the script that defines `window.__TARVOLIN__` before
// any page script runs, and the script that hands it a batch of events.

#include <string>
#include <vector>

#include "shell/gtk/main_queue.h"

namespace tarvolin::gtk {

// Script message handlers the bootstrap script posts to.
inline constexpr const char* kCallHandler = "tarvolin";        // {cmd, args}, answered
inline constexpr const char* kReadyHandler = "tarvolinReady";  // the bridge exists

// The bootstrap script, injected at document start into the top frame. `trace_page` tells the
// page whether to write its trace lines, which name the user's files, to the console.
std::string bridge_bootstrap_script(bool trace_page);

// A script that delivers `events` in order to the page's listeners.
std::string event_dispatch_script(const std::vector<PageEvent>& events);

}  // namespace tarvolin::gtk
