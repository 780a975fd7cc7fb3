#include "shell/updater/install.hpp"

#include <zip.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "platform/handle.hpp"
#include "platform/process.hpp"
#include "platform/utf8_path.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/semver.hpp"

namespace launcher::shell::updater {
namespace {

// What the target's program file starts with: ELF, or a Windows program's "MZ".
bool is_program(const Target& target, std::string_view head) {
  return target.form == PackageForm::installer ? head.starts_with("MZ")
                                               : head.starts_with(
                                                     "\x7f"
                                                     "ELF");
}

// The archive entry that is the package: the executable named like the
// running one, or the first installer.
bool is_package_entry(const Settings& settings, std::string_view entry) {
  auto slash = entry.rfind('/');
  std::string_view name = slash == std::string_view::npos ? entry : entry.substr(slash + 1);
  if (settings.target.form == PackageForm::installer)
    return !name.empty() && core::ascii_iends_with(name, ".exe");
  return name == platform::utf8_text(settings.executable.filename());
}

// The package entry of a ZIP archive, written into a staged file at `into`.
core::CommandResult<StagedFile> from_archive(const Settings& settings, const StagedFile& package,
                                             const std::filesystem::path& into) {
  int error = 0;
  // libzip takes UTF-8 names on Windows too.
  platform::Handle<zip_t*, zip_discard> archive(
      zip_open(platform::utf8_text(package.path()).c_str(), ZIP_RDONLY, &error));
  if (!archive) return core::fail("invalid updater binary format");
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_NAME))
      continue;
    std::string_view entry(st.name);
    if (entry.ends_with('/') || !is_package_entry(settings, entry)) continue;
    platform::Handle<zip_file_t*, zip_fclose> file(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!file) return core::fail("invalid updater binary format");
    auto out = StagedFile::create(into);
    if (!out) return std::unexpected(out.error());
    std::vector<char> buffer(1 << 16);
    zip_int64_t n;
    while ((n = zip_fread(file.get(), buffer.data(), buffer.size())) > 0)
      if (auto w = out->write({buffer.data(), static_cast<std::size_t>(n)}); !w)
        return std::unexpected(w.error());
    if (n < 0) return core::fail("invalid updater binary format");
    if (auto done = out->finish(); !done) return std::unexpected(done.error());
    return std::move(*out);
  }
  return core::fail("binary for the current target not found in the archive");
}

// The first bytes of a finished staged file. A file that cannot be read
// fails with its cause, not as a package of the wrong format.
core::CommandResult<std::string> head_of(const StagedFile& file, std::size_t count) {
  std::string head;
  auto read = file.read([&](std::string_view piece) {
    if (head.size() < count) head.append(piece.substr(0, count - head.size()));
  });
  if (!read) return std::unexpected(read.error());
  return head;
}

}  // namespace

core::CommandResult<std::vector<std::string>> installer_arguments(std::string_view install_mode) {
  // Progress shown, no questions asked.
  if (install_mode == "passive") return std::vector<std::string>{"/P"};
  return core::fail("The launcher update has no install mode \"" + std::string(install_mode) + "\".");
}

core::CommandResult<void> verify(const Settings& settings, const StagedFile& package,
                                 std::string_view signature_base64, std::string_view version) {
  auto signature_text = core::base64_decode(signature_base64);
  if (!signature_text)
    return core::fail("The update signature could not be decoded from base64",
                      signature_text.error().message);
  auto key_text = core::base64_decode(settings.pubkey);
  if (!key_text)
    return core::fail("The launcher's update public key could not be decoded from base64",
                      key_text.error().message);
  auto key = parse_minisign_key(*key_text);
  if (!key) return std::unexpected(key.error());
  auto signature = parse_minisign_signature(*signature_text);
  if (!signature) return std::unexpected(signature.error());
  if (auto ok = verify_minisign(
          *key, *signature,
          [&](const std::function<void(std::string_view)>& take) { return package.read(take); });
      !ok)
    return ok;

  // A valid signature covers only the bytes; the signed comment must also name
  // the version on offer, or an old package could be replayed as a new one.
  std::optional<std::string_view> signed_version;
  std::string_view comment = signature->trusted_comment;
  for (std::size_t start = 0; start <= comment.size();) {
    std::size_t end = comment.find('\t', start);
    if (end == std::string_view::npos) end = comment.size();
    std::string_view field = comment.substr(start, end - start);
    if (field.starts_with("version:")) signed_version = field.substr(8);
    start = end + 1;
  }
  if (!signed_version)
    return core::fail("The update signature does not name the launcher version it was made for.");
  if (version_text(*signed_version) != version_text(version))
    return core::fail("The update signature was made for launcher version " + std::string(*signed_version) +
                      ", not " + std::string(version) + ".");
  auto offered = SemanticVersion::parse(version_text(version));
  auto running = SemanticVersion::parse(version_text(settings.running_version));
  if (!offered || !running || compare(*offered, *running) <= 0)
    return core::fail("The launcher update " + std::string(version) +
                      " is not newer than the running launcher " + settings.running_version + ".");
  return {};
}

namespace {

// Starts the verified installer and ends this process; returns only a failure.
core::CommandResult<void> run_installer(const Settings& settings, StagedFile& installer) {
  auto arguments = installer_arguments(settings.windows_install_mode);
  if (!arguments) return std::unexpected(arguments.error());
  auto started = platform::start_process({.program = installer.path(),
                                          .arguments = std::move(*arguments),
                                          .working_folder = installer.path().parent_path()});
  if (!started) return core::fail(install_failed_text, started.error());
  // The installer runs from the file and replaces this program: it stays,
  // and nothing of this process may run on (the restart never comes here).
  installer.keep();
  std::_Exit(0);
}

}  // namespace

core::CommandResult<void> install(const Settings& settings, StagedFile& package) {
  const bool installer = settings.target.form == PackageForm::installer;
  // A Windows program runs only under a name with its extension.
  if (installer) remove_leftover_installers(settings);
  const std::filesystem::path program =
      installer ? installer_path(settings) : staging_path(settings, "update");
  auto read_head = head_of(package, 4);
  if (!read_head) return std::unexpected(read_head.error());
  const std::string& head = *read_head;
  if (head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06")) {
    auto binary = from_archive(settings, package, program);
    if (!binary) return std::unexpected(binary.error());
    auto binary_head = head_of(*binary, 4);
    if (!binary_head) return std::unexpected(binary_head.error());
    if (!is_program(settings.target, *binary_head)) return core::fail("invalid updater binary format");
    if (!installer) return binary->replace(settings.executable);
    package.discard();
    return run_installer(settings, *binary);
  }
  if (!is_program(settings.target, head)) return core::fail("invalid updater binary format");
  if (!installer) return package.replace(settings.executable);
  if (auto moved = package.move_to(program); !moved) return moved;
  return run_installer(settings, package);
}

core::CommandResult<void> download_and_install(const Settings& settings, const Update& update,
                                               Timeout timeout, const DownloadEvents& events) {
  platform::FaultScope faults(settings.faults);
  auto package = download(settings, update, timeout, events);
  if (!package) return std::unexpected(package.error());
  // Nothing is installed unless the package verifies against the update key.
  if (auto ok = verify(settings, *package, update.signature, update.version); !ok) return ok;
  return install(settings, *package);
}

}  // namespace launcher::shell::updater
