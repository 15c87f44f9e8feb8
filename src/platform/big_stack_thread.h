#pragma once
// Running one piece of work on a thread with a stack of a chosen size, for work whose stack need
// was sized on a platform with larger default stacks.

#include <cstddef>
#include <functional>

namespace tarvolin {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it to end. False when
// the thread could not be created; `work` has not run then.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace tarvolin
