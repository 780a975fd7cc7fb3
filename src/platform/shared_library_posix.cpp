#include <dlfcn.h>

#include "platform/shared_library.hpp"

namespace launcher::platform {

std::expected<SharedLibrary, std::string> open_shared_library(const std::string& name) {
  // Its symbols stay out of the global scope: only symbol() reaches them.
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    return std::unexpected(error ? std::string(error) : name + ": cannot be loaded");
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace launcher::platform
