#pragma once
// The one failure type of the platform layer: the system's error code and
// its own message. Everything above turns it into a CommandError text.
#include <string>

namespace launcher::platform {

struct OsError {
  int code = 0;         // errno here, GetLastError() on Windows
  std::string message;  // the system's message for the code

  // "message (os error N)", the form every cause takes.
  std::string text() const { return message + " (os error " + std::to_string(code) + ")"; }
  // Nothing of that name exists (ENOENT, ERROR_FILE_NOT_FOUND).
  bool not_found() const;
  // A path was longer than the call takes (ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE).
  bool too_long() const;
  bool operator==(const OsError&) const = default;
};

// The error for a system code, with the system's message.
OsError os_error(int code);
// The calling thread's last system error.
OsError last_os_error();

// The system's message for an error code, then " (os error N)".
std::string os_error_text(int code);

}  // namespace launcher::platform
