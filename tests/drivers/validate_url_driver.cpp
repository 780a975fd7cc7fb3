// validate-url-driver INPUT: the serialisation of an accepted address, or the
// refusal text; exit status 0 when accepted and 1 when refused.
#include <iostream>

#include "lib/address_check.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: validate-url-driver INPUT\n";
    return 2;
  }
  auto url = launcher::core::validate_release_url(argv[1]);
  if (!url) {
    std::cout << url.error().message << '\n';
    return 1;
  }
  std::cout << url->href() << '\n';
  return 0;
}
