/*
 * Builds the page-side scripts of the channel. The bootstrap script defines a frozen
 * window.__TARVOLIN__ with invoke, listen and __dispatch, then posts to the ready handler.
 * event_dispatch_script wraps events as a JSON array of [name, payload] pairs and hands them to
 * __dispatch.
 */
#include "shell/gtk/bridge_script.h"

#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvolin::gtk {

std::string bridge_bootstrap_script(bool trace_page) {
  // Answers arrive as the text of {"ok":true,"value":…} or {"ok":false,"error":…}. Event
  // payloads arrive as JSON texts and are parsed once per event. A listener that throws does
  // not keep the others from the event.
  static constexpr const char* kTraceMark = "__TRACE__";
  // The script returns early if the bridge already exists or there are no message handlers, so a
  // second injection changes nothing.
  std::string script = R"JS((() => {
  if (window.__TARVOLIN__ || !window.webkit || !window.webkit.messageHandlers) return;
  const handlers = window.webkit.messageHandlers;
  const listeners = new Map();
  const bridge = {
    trace: __TRACE__,
    invoke(cmd, args) {
      const message = { cmd: String(cmd), args: args === undefined ? {} : args };
      return handlers.tarvolin.postMessage(message).then((text) => {
        const answer = JSON.parse(text);
        if (answer.ok) return answer.value;
        throw answer.error;
      });
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = (payload) => handler(payload);
      set.add(entry);
      return () => { set.delete(entry); };
    },
    __dispatch(batch) {
      for (const [name, text] of batch) {
        const set = listeners.get(name);
        if (!set || set.size === 0) continue;
        const payload = JSON.parse(text);
        for (const entry of [...set]) {
          try { entry(payload); } catch (e) { console.error(e); }
        }
      }
    },
  };
  Object.defineProperty(window, "__TARVOLIN__", { value: Object.freeze(bridge) });
  handlers.tarvolinReady.postMessage(true);
})();)JS";
  // The marker occurs once in the script; find locates it, and it becomes true or false.
  script.replace(script.find(kTraceMark), std::string_view(kTraceMark).size(),
                 trace_page ? "true" : "false");
  return script;
}

std::string event_dispatch_script(const std::vector<PageEvent>& events) {
  nlohmann::json batch = nlohmann::json::array();
  // Each payload is already JSON text and goes into the array as a string. __dispatch parses it
  // only for events that have listeners.
  for (const PageEvent& e : events) batch.push_back({e.name, e.payload});
  // The && skips the call when the bridge is absent. Replace keeps invalid UTF-8 in names or
  // payloads from throwing.
  return "window.__TARVOLIN__&&window.__TARVOLIN__.__dispatch(" +
         batch.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
}

}  // namespace tarvolin::gtk
