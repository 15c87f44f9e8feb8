/*
 * Wraps dlopen, dlsym and dlclose for LoadedLibrary: each object alone owns one handle, a move
 * hands it over and leaves null behind, and the destructor or move assignment closes any handle
 * still held.
 */
#include "platform/library.h"

#include <dlfcn.h>

namespace tarvolin {

Result<LoadedLibrary, std::string> LoadedLibrary::open(const std::filesystem::path& path) {
  // RTLD_NOW: a library with unresolved dependencies fails here, not at its first call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    return Err{std::string(reason ? reason : "the library could not be loaded")};
  }
  return LoadedLibrary(handle);
}

LoadedLibrary& LoadedLibrary::operator=(LoadedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_) ::dlclose(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

LoadedLibrary::~LoadedLibrary() {
  if (handle_) ::dlclose(handle_);
}

void* LoadedLibrary::symbol(const char* name) const {
  ::dlerror();
  return ::dlsym(handle_, name);
}

}  // namespace tarvolin
