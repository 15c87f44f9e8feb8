#pragma once
// The desktop shell as the back end sees it: events to the page and the state store.
// The window (GTK/WebKitGTK) and the headless host of the developer tool implement it.

#include <any>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "result.h"

namespace tarvolin {

// An error of the shell itself; its text is shown without a prefix.
struct ShellError {
  std::string message;
};

// Keeps one value per type for the program's lifetime. Safe from any thread.
class StateStore {
 public:
  // Registers `value` unless a value of the same type is already there; returns whether it was
  // registered. The first registration stays.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  // The registered value of type T, or null.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> values_;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Sends `event` with its compact JSON `payload` to the page. Safe from any thread; events
  // from one thread arrive in the order they were sent. Nothing is retried.
  virtual Status<ShellError> emit(std::string_view event, std::string payload) = 0;

  StateStore& state() { return state_; }

 private:
  StateStore state_;
};

}  // namespace tarvolin
