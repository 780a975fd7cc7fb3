// url-driver [--base BASE] INPUT: the parsed URL's fields as one line of JSON,
// or "failure" when the input (or the base) is no URL.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "core/json_value.hpp"
#include "core/json_writer.hpp"
#include "core/url.hpp"
#include "support/run_driver.hpp"

// Prints the ten fields as one JSON object in a fixed order, or "failure" when the input or the
// base does not parse; both exit 0, and bad usage exits 2.
int main(int argc, char** argv) {
  using launcher::core::Url;
  const std::vector<std::string> args = launcher::testing::driver_arguments(argc, argv);
  std::optional<std::string_view> base;
  std::optional<std::string_view> input;
  // "--base" counts once and only with a value after it. The first other argument is the input,
  // and any further one clears it so that usage is printed; "a b" prints usage.
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--base" && i + 1 < args.size() && !base) {
      base = args[++i];
    } else if (!input) {
      input = arg;
    } else {
      input.reset();
      break;
    }
  }
  if (!input) {
    std::cerr << "usage: url-driver [--base BASE] INPUT\n";
    return 2;
  }
  auto url = base ? Url::parse(*input, *base) : Url::parse(*input);
  if (!url) {
    std::cout << "failure\n";
    return 0;
  }
  std::string out = "{";
  auto field = [&](std::string_view key, const std::string& value) {
    // Every field but the first gets a comma before it, since until then out holds only "{".
    if (out.size() > 1) out += ',';
    launcher::core::json_write_string(out, key);
    out += ':';
    launcher::core::json_write_string(out, value);
  };
  field("href", url->href());
  field("protocol", url->protocol());
  field("username", url->username());
  field("password", url->password());
  field("host", url->host());
  field("hostname", url->hostname());
  field("port", url->port());
  field("pathname", url->pathname());
  field("search", url->search());
  field("hash", url->hash());
  out += "}\n";
  std::cout << out;
  return 0;
}
