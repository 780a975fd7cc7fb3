#pragma once
// The page's resolved permission set: which shell commands ("plugin:" keys) the
// page may call, for which window label and from which origin. Fixed at build time.
#include <span>
#include <string_view>

namespace launcher::config {

enum class OriginRule { local_only };

struct CommandGrant {
  std::string_view key;             // "plugin:" + facility + "|" + command
  std::string_view window_pattern;  // glob over window labels
  OriginRule origin;
};

// Sorted by key; one grant each. Nothing is denied, and no scopes exist.
std::span<const CommandGrant> allowed_commands();

// The application defines no permissions of its own, so its commands (no
// "plugin:" prefix) take no part in the check.
inline constexpr bool app_defines_permissions = false;

}  // namespace launcher::config
