// Test program in the launcher's place: verifies and installs a package as
// this system's updater does. update-driver PACKAGE SIGNATURE_B64_FILE
// PUBKEY_B64_FILE STAGING_FOLDER ERROR_FILE [CA_PEM_FILE]: PACKAGE is a file
// as the download step leaves it or, with CA_PEM_FILE, the package's https
// address on a test server with that root, fetched by the download step
// itself. A failure's text goes to ERROR_FILE (exit 3); an install that
// returns instead of ending this process exits 4.
#include <windows.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/updater/install.hpp"
#include "shell/updater/staged_file.hpp"

namespace fs = std::filesystem;
namespace updater = launcher::shell::updater;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path own_path() {
  wchar_t buffer[MAX_PATH];
  GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return fs::path(buffer);
}

launcher::core::CommandResult<void> apply(const updater::Settings& settings, const std::string& package,
                                          const std::string& signature) {
  auto staged = updater::StagedFile::create(updater::staging_path(settings, "download"));
  if (!staged) return std::unexpected(staged.error());
  if (auto ok = staged->write(package); !ok) return ok;
  if (auto ok = staged->finish(); !ok) return ok;
  if (auto ok = updater::verify(settings, *staged, signature, "0.5.0"); !ok) return ok;
  return updater::install(settings, *staged);
}

}  // namespace

std::string utf8(const fs::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 6 && argc != 7) return 2;
  updater::Settings settings;
  settings.pubkey = read_file(argv[3]);
  settings.running_version = "0.4.5";
  settings.executable = own_path();
  settings.staging_folder = argv[4];
  launcher::core::CommandResult<void> done;
  if (argc == 7) {
    settings.trusted_roots_pem = read_file(argv[6]);
    updater::Update update;
    update.version = "0.5.0";
    update.url = utf8(argv[1]);
    update.signature = read_file(argv[2]);
    done = updater::download_and_install(settings, update, std::chrono::milliseconds(60000), {});
  } else {
    done = apply(settings, read_file(argv[1]), read_file(argv[2]));
  }
  if (done) return 4;
  std::ofstream(fs::path(argv[5]), std::ios::binary) << done.error().message;
  return 3;
}
