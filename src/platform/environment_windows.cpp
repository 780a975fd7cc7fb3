#include <windows.h>

#include "platform/environment.hpp"
#include "platform/wide_windows.hpp"

namespace launcher::platform {

std::optional<std::string> environment_value(const std::string& name) {
  auto wide_name = widen(name);
  if (!wide_name) return std::nullopt;
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wide_name->c_str(), value.data(), static_cast<DWORD>(value.size()));
    // An empty value also gives 0, but leaves no error.
    if (n == 0) {
      if (GetLastError() != ERROR_SUCCESS) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return narrow(value);
    }
    value.resize(n);  // the size needed, its terminator included
  }
}

}  // namespace launcher::platform
