#include <windows.h>

#include <cstdlib>
#include <string>

#include "support/environment.hpp"

namespace {

std::wstring utf16(const char* utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
  return out;
}

}  // namespace

// UTF-8 in, UTF-16 into the environment: the C runtime's wide and narrow
// copies and the process environment that children inherit.
int setenv(const char* name, const char* value, int overwrite) {
  const std::wstring wide_name = utf16(name);
  if (!overwrite && _wgetenv(wide_name.c_str()) != nullptr) return 0;
  return _wputenv_s(wide_name.c_str(), utf16(value).c_str());
}

int unsetenv(const char* name) { return _wputenv_s(utf16(name).c_str(), L""); }
