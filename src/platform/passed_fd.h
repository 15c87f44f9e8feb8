#pragma once
// How a child process numbers and names a descriptor it was given (ChildProcess::start, `pass`).

#include <cstddef>
#include <string>

namespace tarvolin {

// The number the child finds the descriptor at `index` of `pass` under: 3, 4, … in that order,
// right after standard input, output and error.
constexpr int passed_descriptor_number(std::size_t index) { return 3 + static_cast<int>(index); }

// The path by which a process opens again a file it holds as descriptor `fd`: it names that
// open file itself, whatever name the file has by now, so nobody can point it elsewhere.
std::string own_descriptor_path(int fd);

// The path by which a child opens the descriptor it was passed as `child_fd`.
inline std::string passed_descriptor_path(int child_fd) { return own_descriptor_path(child_fd); }

}  // namespace tarvolin
