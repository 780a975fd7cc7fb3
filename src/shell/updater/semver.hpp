#pragma once
// Semantic versions (2.0.0) and their precedence.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::shell::updater {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers
  std::string build;             // ignored for precedence

  static std::optional<SemanticVersion> parse(std::string_view text);
};

// Precedence: build metadata is ignored; a pre-release sorts before its release.
std::strong_ordering compare(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace launcher::shell::updater
