#pragma once
// How a child process names a descriptor it was given (ChildProcess::start, `pass`).

#include <string>

namespace tarvolin {

// The path by which a child opens the descriptor it was passed as `child_fd`: it names that
// open file itself, so nobody can point it elsewhere.
std::string passed_descriptor_path(int child_fd);

}  // namespace tarvolin
