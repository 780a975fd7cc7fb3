// Runs one install_release for the manifest address in argv[1] and exits:
// the crash test kills it at random moments.
#include <cstdio>

#include "lib/commands.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto result = launcher::release::install_release(launcher::core::AppHandle{}, argv[1]);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message.c_str());
    return 1;
  }
  return 0;
}
