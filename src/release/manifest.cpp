#include "release/manifest.hpp"

#include <string>

#include "core/address_check.hpp"
#include "core/ascii.hpp"
#include "core/hex.hpp"

namespace launcher::release {

using core::Artifact;
using core::CommandResult;
using core::fail;
using core::ReleaseManifest;

namespace {

bool allowed_text_char(char c) {
  return core::is_ascii_alnum(c) || c == ' ' || c == '-' || c == '.' || c == '_';
}

// Windows drops a trailing dot or space ("r.exe." is "r.exe") and opens a
// device for its reserved names, with any extension: such a name would be
// another file, or none, and defeat the same-name checks below.
bool names_another_file_on_windows(std::string_view name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return true;
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL"})
    if (core::ascii_iequals(base, device)) return true;
  if (base.size() == 4 && base[3] >= '1' && base[3] <= '9')
    for (std::string_view device : {"COM", "LPT"})
      if (core::ascii_iequals(base.substr(0, 3), device)) return true;
  return false;
}

// cmd.exe runs a batch file and parses its command line anew: the game's
// address would be cut at "&" and the rest run as commands.
bool names_a_batch_file(std::string_view name) {
  return core::ascii_iends_with(name, ".bat") || core::ascii_iends_with(name, ".cmd");
}

}  // namespace

CommandResult<void> validate_manifest_text(std::string_view value, std::string_view label) {
  bool ok =
      !value.empty() && value.size() <= 128 && value != "." && value.find("..") == std::string_view::npos;
  for (char c : value) ok = ok && allowed_text_char(c);
  if (ok) return {};
  std::string text = "The release manifest contains an invalid ";
  text.append(label).append(".");
  return fail(std::move(text));
}

CommandResult<void> validate_artifact(const Artifact& artifact) {
  if (auto url = core::validate_release_url(artifact.url); !url) return std::unexpected(url.error());
  if (auto ok = validate_manifest_text(artifact.fileName, "artifact filename"); !ok) return ok;
  if (names_another_file_on_windows(artifact.fileName))
    return fail("The release manifest contains an invalid artifact filename.");
  if (artifact.sizeBytes < 1 || artifact.sizeBytes > max_artifact_bytes)
    return fail("An artifact has an invalid declared size.");
  bool digest_ok = artifact.sha256.size() == 64;
  for (char c : artifact.sha256) digest_ok = digest_ok && core::hex_value(c) >= 0;
  if (!digest_ok) return fail("An artifact has an invalid SHA-256 digest.");
  return {};
}

CommandResult<Artifact> select_runtime_artifact(const ReleaseManifest& manifest) {
  if (!manifest.runtimes.windows)
    return fail("This release does not include a runtime for your operating system.");
  return *manifest.runtimes.windows;
}

CommandResult<void> validate_manifest(const ReleaseManifest& manifest) {
  if (manifest.schemaVersion != 1)
    return fail("Manifest schema " + std::to_string(manifest.schemaVersion) +
                " is not supported by this launcher.");
  if (auto ok = validate_manifest_text(manifest.version, "version"); !ok) return ok;
  // The version names the release's folder.
  if (names_another_file_on_windows(manifest.version))
    return fail("The release manifest contains an invalid version.");
  bool within = manifest.releaseNotes.size() <= 30;
  for (const auto& note : manifest.releaseNotes) within = within && note.size() <= 500;
  within = within && manifest.channel.size() <= 32 && manifest.serverName.size() <= 80;
  if (!within) return fail("The release manifest exceeds the allowed metadata limits.");
  if (auto ok = validate_artifact(manifest.client); !ok) return ok;
  auto runtime = select_runtime_artifact(manifest);
  if (!runtime) return std::unexpected(runtime.error());
  if (auto ok = validate_artifact(*runtime); !ok) return ok;
  if (names_a_batch_file(runtime->fileName))
    return fail("The release manifest contains an invalid artifact filename.");
  // Both files live in one folder: a shared name would let the client
  // overwrite the runtime and still report a good install. Case is ignored
  // because Windows file names are.
  if (core::ascii_iequals(runtime->fileName, manifest.client.fileName))
    return fail("The release manifest gives the runtime and the client the same file name.");
  // The client downloads under its name plus ".download" after the runtime is
  // in place; a runtime of that name would be truncated and then moved away.
  if (core::ascii_iequals(runtime->fileName, manifest.client.fileName + ".download"))
    return fail("The release manifest gives the runtime and the client clashing file names.");
  return {};
}

}  // namespace launcher::release
