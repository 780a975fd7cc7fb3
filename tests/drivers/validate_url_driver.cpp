// validate-url-driver INPUT: the serialisation of an accepted address, or the
// refusal text; exit status 0 when accepted and 1 when refused.
#include <iostream>

#include "core/address_check.hpp"
#include "support/run_driver.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args = launcher::testing::driver_arguments(argc, argv);
  if (args.size() != 1) {
    std::cerr << "usage: validate-url-driver INPUT\n";
    return 2;
  }
  auto url = launcher::core::validate_release_url(args[0]);
  if (!url) {
    std::cout << url.error().message << '\n';
    return 1;
  }
  std::cout << url->href() << '\n';
  return 0;
}
