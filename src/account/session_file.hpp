#pragma once
// launcher-session.json: the remembered session of "Keep me signed in", with
// the account token protected for the current user.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "account/auth_state.hpp"
#include "core/command_error.hpp"
#include "core/context.hpp"
#include "core/records.hpp"

namespace launcher::account {

inline constexpr std::string_view session_file_name = "launcher-session.json";

// The data directory joined with "launcher-session.json"; only resolved.
core::CommandResult<std::filesystem::path> launcher_session_path(const core::DataDirectory& data_directory);

// The token protected for the current user under the launcher's identifier,
// as lowercase hexadecimal text.
core::CommandResult<std::string> protect_token(const core::DataDirectory& data_directory,
                                               std::string_view token);
// The token back from its protected text (either letter case of hex reads).
core::CommandResult<std::string> unprotect_token(const core::DataDirectory& data_directory,
                                                 std::string_view protected_text);

// Writes the session (e-mail, user name, protected token), creating the data
// directory when missing. The file is readable by its owner only, and is
// replaced whole, by a rename, never written through a link.
core::CommandResult<void> save_launcher_session(const core::DataDirectory& data_directory,
                                                const LauncherSession& session);

// What clearing does with a link found at the session file's name: the
// file is never written through one.
enum class LinkAtSessionFile {
  replace,  // by the launcher's own empty file (sign-in)
  remove,   // sign-out
};

// Empties the file at `path` when a metadata query on it (following links)
// finds one; a query that fails is a failure, as the file may hold a session.
// Never creates or deletes it. A link there is replaced or removed,
// its target untouched. Sign-out uses it too.
core::CommandResult<void> clear_session_file(const std::filesystem::path& path, LinkAtSessionFile link);

// Empties the file when it exists; creates neither the file nor the
// directory. A link there is replaced by an empty file of the launcher's own.
core::CommandResult<void> clear_launcher_session(const core::DataDirectory& data_directory);

// A saved session as the restore reads it: the file's record and the unlocked token.
struct SavedSession {
  core::PersistedLauncherSession persisted;
  std::string token;
};

// Reads the file without changing it. A missing or empty file is no saved
// session (nullopt).
core::CommandResult<std::optional<SavedSession>> read_saved_session(
    const core::DataDirectory& data_directory);

}  // namespace launcher::account
