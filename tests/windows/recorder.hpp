#pragma once
// Reading what args-recorder wrote: its working folder, then each argument.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include "support/wait.hpp"

namespace launcher::testing {

// The record at `path` once the program has written it (never waited for,
// so polled for a few seconds); empty when none came.
inline std::vector<std::string> wait_for_record(const std::filesystem::path& path) {
  std::string text;
  launcher::testing::wait_until([&] {
    if (std::filesystem::exists(path)) {
      std::ifstream in(path, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    return !text.empty();
  });
  std::vector<std::string> got;
  for (std::size_t at = 0; at < text.size() && text.compare(at, 4, "end\n") != 0;) {
    const std::size_t colon = text.find(':', at);
    const std::size_t length = std::stoul(text.substr(at, colon - at));
    got.push_back(text.substr(colon + 1, length));
    at = colon + 1 + length + 1;
  }
  return got;
}

}  // namespace launcher::testing
