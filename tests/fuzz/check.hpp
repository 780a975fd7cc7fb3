#pragma once
// What the fuzz targets assert with: a broken property aborts, so libFuzzer
// keeps the input as a finding (and the test command prints it as hex).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(cond)                                                                     \
  do {                                                                                       \
    if (!(cond)) {                                                                           \
      std::fprintf(stderr, "fuzz property broken: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

namespace launcher::fuzz {

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A reader's (line, column) names a place inside the input: the line exists
// and the column counts bytes of that line that are really there.
inline bool position_inside(std::string_view input, std::size_t line, std::size_t column) {
  if (line < 1) return false;
  std::size_t start = 0;
  for (std::size_t l = 1; l < line; ++l) {
    std::size_t nl = input.find('\n', start);
    if (nl == std::string_view::npos) return false;
    start = nl + 1;
  }
  if (column > input.size() - start) return false;
  return input.substr(start, column).find('\n') == std::string_view::npos;
}

}  // namespace launcher::fuzz
