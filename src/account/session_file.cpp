/*
 * Saves the signed-in session to a file in the data directory and reads it back. On save, the
 * token is protected for the current user with the directory's identifier and written as lowercase
 * hex beside the e-mail and username. The write goes through a temporary file and a rename, under
 * a process-wide mutex. Reading reverses the steps: read, parse, turn the hex back into bytes,
 * unprotect and require UTF-8. Clearing empties the file instead of deleting it, and a missing or
 * empty file reads as no saved session.
 */
#include "account/session_file.hpp"

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "core/hex.hpp"
#include "core/utf8.hpp"
#include "platform/data_protection.hpp"
#include "platform/directory.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace launcher::account {

using namespace launcher::core;

namespace {

constexpr const char* protect_failed_text = "Windows could not protect the saved launcher session.";
constexpr const char* unlock_failed_text = "Windows could not unlock the saved launcher session.";
constexpr const char* invalid_text = "The saved launcher session is invalid.";
constexpr const char* invalid_file_text = "The saved launcher session is invalid. Sign in again.";

constexpr const char* clear_failed_text = "Could not clear the saved launcher session";

// Guards the temporary name beside the session file, which every write in
// this process shares (two sign-ins may run at once).
std::mutex file_mutex;

std::filesystem::path temporary_of(const std::filesystem::path& path) {
  auto temporary = path;
  // E.g. "dir/x" gives "dir/x.new"; every write uses the same name, hence the mutex.
  temporary += ".new";
  return temporary;
}

// Replaces what stands at `path` (a link included, never followed) by the
// launcher's own file holding `bytes`. A temporary left by a failure would
// hold the protected token: it goes.
std::expected<void, platform::OsError> replace_session_file(const std::filesystem::path& path,
                                                            std::string_view bytes) {
  const auto temporary = temporary_of(path);
  auto written = platform::write_then_rename(temporary, path, bytes, platform::FileAccess::owner_only);
  if (written) return {};
  // The temporary is removed on any failure, and the outcome of that removal is not checked; the
  // caller sees the write's error.
  platform::remove_quietly(temporary);
  return std::unexpected(written.error().error);
}

}  // namespace

CommandResult<std::filesystem::path> launcher_session_path(const DataDirectory& data_directory) {
  auto dir = data_directory.resolve();
  if (!dir) return std::unexpected(dir.error());
  return *dir / session_file_name;
}

CommandResult<std::string> protect_token(const DataDirectory& data_directory, std::string_view token) {
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(token.data()), token.size());
  auto blob = platform::protect_for_user(bytes, data_directory.identifier);
  // The platform's cause is dropped, so the caller sees only the protect text.
  if (!blob) return fail(protect_failed_text);
  return core::to_lower_hex(*blob);
}

CommandResult<std::string> unprotect_token(const DataDirectory& data_directory,
                                           std::string_view protected_text) {
  auto blob = core::from_hex(protected_text);
  if (!blob) return fail(invalid_text);
  auto plain = platform::unprotect_for_user(*blob, data_directory.identifier);
  if (!plain) return fail(unlock_failed_text);
  // The unprotected bytes may be anything, so they must be valid UTF-8 to count as a token;
  // otherwise the result is the same invalid text as for bad hex.
  std::string token(plain->begin(), plain->end());
  if (!core::is_valid_utf8(token)) return fail(invalid_text);
  return token;
}

CommandResult<void> save_launcher_session(const DataDirectory& data_directory,
                                          const LauncherSession& session) {
  auto dir = data_directory.resolve();
  if (!dir) return std::unexpected(dir.error());
  // The directory is created on save only; reading and clearing do not create it.
  if (auto made = platform::create_folders(*dir); !made)
    return fail("Could not create the launcher data directory", made.error());

  // Protection runs before the lock is taken, so only the file replacement is serialised.
  auto protected_token = protect_token(data_directory, session.token);
  if (!protected_token) return std::unexpected(protected_token.error());

  // The record writer has no failure of its own: every field is a text.
  std::string json = persisted_session_to_json(
      PersistedLauncherSession{session.email, session.username, std::move(*protected_token)});

  auto path = launcher_session_path(data_directory);
  if (!path) return std::unexpected(path.error());
  std::lock_guard lock(file_mutex);
  if (auto written = replace_session_file(*path, json); !written)
    return fail("Could not save the launcher session", written.error());
  return {};
}

CommandResult<void> clear_session_file(const std::filesystem::path& path, LinkAtSessionFile link) {
  std::lock_guard lock(file_mutex);
  // A link is never followed: it is either removed or replaced by an empty regular file, as the
  // caller's mode asks.
  if (platform::is_link(path)) {
    if (link == LinkAtSessionFile::remove) {
      if (auto removed = platform::remove_file(path); !removed && !removed.error().not_found())
        return fail(clear_failed_text, removed.error());
    } else if (auto written = replace_session_file(path, {}); !written) {
      return fail(clear_failed_text, written.error());
    }
    return {};
  }
  // A file that cannot be queried may still hold a session: not cleared.
  auto kind = platform::path_kind(path);
  if (!kind) return fail(clear_failed_text, kind.error());
  if (*kind == platform::PathKind::missing) return {};
  // The file is emptied rather than deleted, and read_saved_session treats an empty file as no
  // session.
  if (auto emptied = platform::empty_file(path); !emptied) return fail(clear_failed_text, emptied.error());
  return {};
}

CommandResult<void> clear_launcher_session(const DataDirectory& data_directory) {
  auto dir = data_directory.resolve();
  if (!dir) return std::unexpected(dir.error());
  // Through this path, a link in place of the file becomes an empty file of the launcher's own
  // instead of being removed.
  return clear_session_file(*dir / session_file_name, LinkAtSessionFile::replace);
}

CommandResult<std::optional<SavedSession>> read_saved_session(const DataDirectory& data_directory) {
  auto dir = data_directory.resolve();
  if (!dir) return std::unexpected(dir.error());
  auto read = platform::read_whole_file(*dir / session_file_name);
  if (!read) return fail("Could not read the saved launcher session", read.error());
  // A missing file and an empty one both answer none; only content goes on to parsing.
  if (!*read || (*read)->empty()) return std::nullopt;
  const std::string& bytes = **read;

  auto persisted = persisted_session_from_json(bytes);
  // A file that is not a valid record asks the player to sign in again; a bad token inside it
  // gives the texts of unprotect_token instead.
  if (!persisted) return fail(invalid_file_text);
  auto token = unprotect_token(data_directory, persisted->protectedToken);
  if (!token) return std::unexpected(token.error());
  return SavedSession{std::move(*persisted), std::move(*token)};
}

}  // namespace launcher::account
