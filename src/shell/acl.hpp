#pragma once
// The permission check every page call passes before anything runs.
#include <span>
#include <string>
#include <string_view>

#include "config/permissions.hpp"

namespace launcher::shell {

struct Caller {
  std::string_view window_label;
  bool local_origin = false;  // the top frame of the internal page origin
};

enum class Route { shell_command, app_command };

struct AclVerdict {
  bool allowed = false;
  Route route = Route::app_command;
  std::string refusal;  // set when not allowed
};

// "plugin:" keys must be granted for the caller's window and origin; the
// launcher's own commands need the local origin only. `grants` sorted by key;
// without them, the configuration's permission set.
AclVerdict check_command(std::string_view key, const Caller& caller,
                         std::span<const config::CommandGrant> grants);
AclVerdict check_command(std::string_view key, const Caller& caller);

std::string not_allowed_text(std::string_view key);

// Glob over window labels: '*' any run, '?' one byte.
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace launcher::shell
