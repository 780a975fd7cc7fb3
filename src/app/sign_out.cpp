// Sign-out: the game's saved logins, the in-memory session, the saved session file.
#include "app/sign_out.hpp"

#include <array>
#include <string_view>
#include <type_traits>

#include "account/auth_state.hpp"
#include "account/session_file.hpp"
#include "core/ascii.hpp"
#include "platform/directory.hpp"
#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"

namespace launcher::app {

using core::CommandResult;
using core::fail;

namespace {

constexpr std::string_view saved_login_name = "tqvr_data.sol";
constexpr std::string_view inspect_failed = "Could not inspect saved Flash login data";

// Compares code units, so a name that is not valid text can never match.
bool is_saved_login(const std::filesystem::path& name) {
  const auto& units = name.native();
  if (units.size() != saved_login_name.size()) return false;
  for (size_t i = 0; i < units.size(); ++i) {
    auto unit = static_cast<std::make_unsigned_t<std::filesystem::path::value_type>>(units[i]);
    if (unit > 0x7f) return false;
    if (core::ascii_lower(static_cast<char>(unit)) != saved_login_name[i]) return false;
  }
  return true;
}

}  // namespace

CommandResult<std::uint32_t> remove_saved_flash_logins(const std::filesystem::path& folder) {
  // A tree that is not there, or is not a folder, holds no saved login. One
  // that cannot be queried may hold some: counting it as empty would answer
  // a sign-out that left the game signed in.
  auto kind = platform::path_kind(folder);
  if (!kind) return fail(inspect_failed, kind.error());
  if (*kind != platform::PathKind::folder) return 0u;

  auto reader = platform::DirectoryReader::open(folder);
  if (!reader) return fail(inspect_failed, reader.error());
  std::uint32_t removed = 0;
  for (;;) {
    auto entry = reader->next();
    if (!entry) return fail(inspect_failed, entry.error());
    if (!entry->has_value()) return removed;
    const platform::DirectoryEntry& item = **entry;
    switch (item.kind) {
      case platform::EntryKind::link: break;
      case platform::EntryKind::folder: {
        auto below = remove_saved_flash_logins(folder / item.name);
        if (!below) return below;
        removed += *below;
        break;
      }
      case platform::EntryKind::file:
      case platform::EntryKind::other:  // deleted by name like a file
        if (!is_saved_login(item.name)) break;
        if (auto gone = platform::remove_file(folder / item.name); !gone) {
          return fail("Could not clear the saved Tarq Velmora login. Close the game and try again",
                      gone.error());
        }
        ++removed;
        break;
    }
  }
}

CommandResult<core::SignOutResult> sign_out(const core::Context& context, account::AuthState& auth) {
  platform::FaultScope faults(context.faults);
  auto roaming = platform::roaming_app_data();
  if (!roaming) return fail("Could not locate saved Flash login data", roaming.error().message);

  const std::array<std::filesystem::path, 3> trees = {
      *roaming / "Macromedia" / "Flash Player",
      *roaming / "Macromedia" / "Flash_Player",
      *roaming / "Adobe" / "Flash Player",
  };
  std::uint32_t removed = 0;
  for (const auto& tree : trees) {
    auto count = remove_saved_flash_logins(tree);
    if (!count) return std::unexpected(count.error());
    removed += *count;
  }

  // The saved logins stay deleted even when the session cannot be cleared.
  if (auto started = auth.start_sign_out(); !started) return std::unexpected(started.error());
  // Ends the sign-out on every path; a sign-in stored meanwhile stays.
  struct Finish {
    account::AuthState& auth;
    ~Finish() { (void)auth.finish_sign_out(); }
  } finish{auth};

  auto path = account::launcher_session_path(context.data_directory);
  if (!path) return std::unexpected(path.error());
  if (auto emptied = account::clear_session_file(*path, account::LinkAtSessionFile::remove); !emptied)
    return std::unexpected(emptied.error());
  return core::SignOutResult{.removedSavedLogins = removed, .launcherSessionCleared = true};
}

}  // namespace launcher::app
