#pragma once
// Reading the process environment. Only the start-up reads it (src/app) and
// hands the values down.
#include <optional>
#include <string>

namespace launcher::platform {

// The variable's value as UTF-8; none when it is not set. Windows keeps the
// environment in UTF-16 and it is read so, never through the ANSI code page.
std::optional<std::string> environment_value(const std::string& name);

}  // namespace launcher::platform
