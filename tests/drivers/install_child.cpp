// Runs one install_release for the manifest address in argv[1] and exits:
// the crash test kills it at random moments.
#include <cstdio>

#include "app/launcher_context.hpp"
#include "release/install.hpp"
#include "support/test_context.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto context = launcher::testing::test_context();
  context.proxies = launcher::app::proxies_from_environment();
  launcher::release::ReleaseState state;
  auto result = launcher::release::install_release(context, state, argv[1]);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message.c_str());
    return 1;
  }
  return 0;
}
