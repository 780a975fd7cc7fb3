/*
 * Turns a Windows error code into an OsError holding the system's message for it. Trailing line
 * breaks and spaces are trimmed, and "Unknown error" stands in when the system has no text.
 * last_os_error reads GetLastError, and not_found also counts a missing folder on the path.
 */
#include <windows.h>

#include <string>

#include "platform/os_error.hpp"
#include "platform/wide_windows.hpp"

namespace launcher::platform {

OsError os_error(int code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // n counts the characters FormatMessageW wrote; when it fails n is 0, so the message is empty
  // and gets the fallback below.
  std::wstring message(buffer != nullptr ? buffer : L"", n);
  LocalFree(buffer);
  // System messages end in a line break.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  if (message.empty()) message = L"Unknown error";
  return OsError{code, narrow(message)};
}

OsError last_os_error() { return os_error(static_cast<int>(GetLastError())); }

bool OsError::not_found() const { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

bool OsError::too_long() const { return code == ERROR_FILENAME_EXCED_RANGE; }

std::string os_error_text(int code) { return os_error(code).text(); }

}  // namespace launcher::platform
