#include "shell/process_facility.hpp"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

namespace launcher::shell {
namespace {
std::filesystem::path& stored_path() {
  static std::filesystem::path path;
  return path;
}
}  // namespace

void remember_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) stored_path() = path;
}

const std::filesystem::path& executable_path() { return stored_path(); }

std::string restart_process() {
  if (executable_path().empty()) return "could not determine the launcher's executable";
  std::string exe = executable_path().string();
  char* argv[] = {exe.data(), nullptr};
  GError* error = nullptr;
  // Descriptors other than the standard three are closed in the child.
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    std::string text = std::string("could not restart the launcher: ") + error->message;
    g_error_free(error);
    return text;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

Facility process_facility() {
  Facility f{"process", {}};
  f.commands["restart"] = [](ShellCall& call) { call.reject(restart_process()); };
  return f;
}

}  // namespace launcher::shell
