#pragma once
// A shared library loaded at run time by its full path, and the addresses of its functions.

#include <filesystem>
#include <string>

#include "result.h"

namespace tarvolin {

class LoadedLibrary {
 public:
  // Loads the library with every symbol bound at once; the error is the loader's own reason.
  static Result<LoadedLibrary, std::string> open(const std::filesystem::path& path);

  LoadedLibrary(LoadedLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  LoadedLibrary& operator=(LoadedLibrary&& other) noexcept;
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  ~LoadedLibrary();

  // Leaves the library loaded until the process ends: a library that was initialised keeps
  // global state that must outlive every user, so it is never unloaded.
  void keep_loaded() { handle_ = nullptr; }

  // The address of an exported function, or null when the library has none of that name.
  void* symbol(const char* name) const;

 private:
  explicit LoadedLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace tarvolin
