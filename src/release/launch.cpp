/*
 * Starts the installed game after checking the player, the install record and both installed
 * files. launch_game first exchanges the account token for a game session token. It then reads the
 * record and rebuilds the release folder from the data directory and the record's version. It
 * hashes the client and the runtime with sha256_file, and only when both digests match does it
 * build the client address with game_client_address and start the runtime.
 */
#include "release/launch.hpp"

#include <array>
#include <memory>

#include "account/account_client.hpp"
#include "account/auth_state.hpp"
#include "core/ascii.hpp"
#include "core/digest.hpp"
#include "core/url.hpp"
#include "platform/files.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/utf8_path.hpp"
#include "release/file_url.hpp"
#include "release/install_record.hpp"
#include "release/manifest.hpp"

namespace launcher::release {

using core::CommandResult;
using core::fail;
namespace fs = std::filesystem;

namespace {
constexpr const char* missing_files = "Installed game files are missing. Use Repair files before playing.";
constexpr const char* failed_verification =
    "Installed game files failed verification. Use Repair files before playing.";
}  // namespace

CommandResult<std::string> sha256_file(const fs::path& path) {
  auto file = platform::InputFile::open(path);
  if (!file) return fail("Could not open " + platform::utf8_text(path), file.error());
  constexpr std::size_t buffer_size = 65'536;
  // The 64 KiB buffer is allocated on the heap rather than placed on the stack.
  auto buffer = std::make_unique<char[]>(buffer_size);
  core::Sha256 hasher;
  for (;;) {
    auto n = file->read(std::span<char>(buffer.get(), buffer_size));
    if (!n) return fail("Could not verify " + platform::utf8_text(path), n.error());
    // A read of zero bytes marks the end of the file, so a file of zero bytes gives the digest of
    // empty input.
    if (*n == 0) break;
    hasher.update(buffer.get(), *n);
  }
  return hasher.finish_hex();
}

std::optional<std::string> game_client_address(const fs::path& client_path, std::string_view game_token,
                                               std::string_view language) {
  auto address = file_url(client_path);
  if (!address) return std::nullopt;
  *address += '?';
  *address += core::form_urlencode(
      {{"token", std::string(game_token)}, {"language", core::ascii_lowercase(language)}});
  return address;
}

CommandResult<void> launch_game(const core::Context& context, account::AuthState& auth,
                                std::string language) {
  auto account_token = auth.copy_token();
  if (!account_token) return std::unexpected(account_token.error());
  // The token is copied out of the shared auth state, and an empty value means nobody is signed
  // in.
  if (!*account_token) return fail("Sign in to your Tarq Velmora account before launching the game.");

  // The game session is asked for first, so a signed-in player with nothing
  // installed still gets a fresh check of the account.
  auto session = account::request_account_session(
      context, account::json_string_object({{"sessionType", "game"}, {"token", **account_token}}));
  if (!session) return std::unexpected(session.error());
  const std::string game_token = std::move(session->token);

  auto record = read_installed_release(context);
  if (!record) return std::unexpected(record.error());
  if (!*record) return fail("Install the game before launching it.");
  const core::InstalledRecord& installed = **record;

  // The record's fields come back as stored, so they are checked again before they become path
  // components under the data directory.
  if (auto ok = validate_manifest_text(installed.version, "installed version"); !ok) return ok;
  if (auto ok = validate_manifest_text(installed.clientFile, "installed client filename"); !ok) return ok;
  if (auto ok = validate_manifest_text(installed.runtimeFile, "installed runtime filename"); !ok) return ok;

  auto data_dir = context.data_directory.resolve();
  if (!data_dir) return std::unexpected(data_dir.error());
  const fs::path release_folder = *data_dir / "releases" / platform::utf8_path(installed.version);
  const fs::path client_path = release_folder / platform::utf8_path(installed.clientFile);
  const fs::path runtime_path = release_folder / platform::utf8_path(installed.runtimeFile);

  // Checking presence first gives the repair hint, rather than an open error, when a file is gone.
  if (platform::presence(client_path) != platform::Presence::present) return fail(missing_files);
  if (platform::presence(runtime_path) != platform::Presence::present) return fail(missing_files);

  // Both files are read in full before either digest is compared.
  auto client_digest = sha256_file(client_path);
  if (!client_digest) return std::unexpected(client_digest.error());
  auto runtime_digest = sha256_file(runtime_path);
  if (!runtime_digest) return std::unexpected(runtime_digest.error());
  // sha256_file yields lowercase digits, while a recorded digest may differ from it only in letter
  // case, so the comparison ignores case.
  if (!core::ascii_iequals(*client_digest, installed.clientSha256) ||
      !core::ascii_iequals(*runtime_digest, installed.runtimeSha256))
    return fail(failed_verification);

  // For example, a language of "EN" reaches the runtime as language=en, after the token.
  auto address = game_client_address(client_path, game_token, language);
  if (!address) return fail("Could not prepare the installed game path.");

  // The address is the runtime's only argument, and the working folder is the release folder that
  // holds both files.
  auto started = platform::start_process({
      .program = runtime_path,
      .arguments = {std::move(*address)},
      .working_folder = release_folder,
  });
  if (!started) {
    // The install folder's path is what grows past the limit of starting a program.
    if (started.error().too_long())
      return fail("Could not launch Tarq Velmora",
                  "The install folder's path is too long to start the game from it.");
    return fail("Could not launch Tarq Velmora", started.error());
  }
  return {};
}

}  // namespace launcher::release
