#include "account/session_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <vector>

#include "account/utf8.hpp"
#include "config/app_config.hpp"
#include "lib/data_dir.hpp"
#include "platform/data_protection.hpp"
#include "platform/os_error.hpp"

namespace launcher::account {

using namespace launcher::core;

namespace {

constexpr const char* protect_failed_text = "Windows could not protect the saved launcher session.";
constexpr const char* unlock_failed_text = "Windows could not unlock the saved launcher session.";
constexpr const char* invalid_text = "The saved launcher session is invalid.";
constexpr const char* invalid_file_text = "The saved launcher session is invalid. Sign in again.";

std::string os_cause(int code) { return platform::os_error_text(code); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes `bytes` over the whole file, creating it readable by its owner only.
// Returns 0 or the errno of the failure.
int write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int error = 0;
  // An older file may carry wider bits; the saved session is for its owner only.
  if (::fchmod(fd, 0600) != 0 && errno != EPERM) error = errno;
  std::size_t done = 0;
  while (error == 0 && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// Whether a metadata query on the path, following links, succeeds.
bool stat_succeeds(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

CommandResult<std::filesystem::path> launcher_session_path(const AppHandle&) {
  auto dir = launcher_data_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / session_file_name;
}

CommandResult<std::string> protect_token(std::string_view token) {
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(token.data()), token.size());
  auto blob = platform::protect_for_user(bytes, config::identifier);
  if (!blob) return fail(protect_failed_text);
  constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(blob->size() * 2);
  for (std::uint8_t b : *blob) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

CommandResult<std::string> unprotect_token(std::string_view protected_text) {
  if (protected_text.size() % 2 != 0) return fail(invalid_text);
  std::vector<std::uint8_t> blob;
  blob.reserve(protected_text.size() / 2);
  for (std::size_t i = 0; i < protected_text.size(); i += 2) {
    int high = hex_value(protected_text[i]);
    int low = hex_value(protected_text[i + 1]);
    if (high < 0 || low < 0) return fail(invalid_text);
    blob.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  auto plain = platform::unprotect_for_user(blob, config::identifier);
  if (!plain) return fail(unlock_failed_text);
  std::string token(plain->begin(), plain->end());
  if (!is_valid_utf8(token)) return fail(invalid_text);
  return token;
}

CommandResult<void> save_launcher_session(const AppHandle& app, const LauncherSession& session) {
  auto dir = launcher_data_dir();
  if (!dir) return std::unexpected(dir.error());
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return fail("Could not create the launcher data directory", os_cause(ec.value()));

  auto protected_token = protect_token(session.token);
  if (!protected_token) return std::unexpected(protected_token.error());

  // The record writer has no failure of its own: every field is a text.
  std::string json = persisted_session_to_json(
      PersistedLauncherSession{session.email, session.username, std::move(*protected_token)});

  auto path = launcher_session_path(app);
  if (!path) return std::unexpected(path.error());
  if (int error = write_whole_file(*path, json))
    return fail("Could not save the launcher session", os_cause(error));
  return {};
}

CommandResult<void> clear_session_file(const std::filesystem::path& path) {
  if (!stat_succeeds(path)) return {};
  if (int error = write_whole_file(path, {}))
    return fail("Could not clear the saved launcher session", os_cause(error));
  return {};
}

CommandResult<void> clear_launcher_session(const AppHandle&) {
  auto dir = launcher_data_dir();
  if (!dir) return std::unexpected(dir.error());
  return clear_session_file(*dir / session_file_name);
}

CommandResult<std::optional<SavedSession>> read_saved_session(const AppHandle&) {
  auto dir = launcher_data_dir();
  if (!dir) return std::unexpected(dir.error());
  auto path = *dir / session_file_name;

  constexpr const char* read_failed = "Could not read the saved launcher session";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return fail(read_failed, os_cause(errno));
  }
  std::string bytes;
  char buffer[4096];
  int error = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (error) return fail(read_failed, os_cause(error));
  if (bytes.empty()) return std::nullopt;

  auto persisted = persisted_session_from_json(bytes);
  if (!persisted) return fail(invalid_file_text);
  auto token = unprotect_token(persisted->protectedToken);
  if (!token) return std::unexpected(token.error());
  return SavedSession{std::move(*persisted), std::move(*token)};
}

}  // namespace launcher::account
