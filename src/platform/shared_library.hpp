#pragma once
// Shared libraries opened at run time, for a dependency whose loading the
// process should not wait for at its start.
#include <expected>
#include <string>

namespace launcher::platform {

// An opened library. It is never closed: its code may still run after its
// last caller is done (its own threads, its exit handlers).
class SharedLibrary {
 public:
  // The address of the function or object it exports under that name, or null.
  void* symbol(const char* name) const;

 private:
  friend std::expected<SharedLibrary, std::string> open_shared_library(const std::string& name);
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

// Opens the library of that file name where the system's loader looks for it,
// every reference of it bound at once. The error is the loader's own text,
// which names the library.
std::expected<SharedLibrary, std::string> open_shared_library(const std::string& name);

}  // namespace launcher::platform
