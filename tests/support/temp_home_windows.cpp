/*
 * Windows side of TempHome: data_home() is the real Roaming AppData, so construction and
 * destruction empty it of everything but the system's own folder instead of redirecting variables.
 * The file also gives the Windows forms of the other helpers: a read-share handle for
 * HeldOpenFile, the system's error text for os_cause, and stubs where Wine offers nothing.
 */
#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/known_folders.hpp"
#include "platform/os_error.hpp"
#include "support/temp_home.hpp"

namespace launcher::testing {

namespace {

// Everything in Roaming AppData but the system's own folder goes.
void empty_roaming(const std::filesystem::path& roaming) {
  std::error_code ec;
  // Errors are kept in ec, so a folder that cannot be listed, or an entry that cannot be removed,
  // is passed over and the remaining entries still go.
  for (const auto& entry : std::filesystem::directory_iterator(roaming, ec)) {
    if (entry.path().filename() == "Microsoft") continue;
    std::filesystem::remove_all(entry.path(), ec);
  }
}

}  // namespace

TempHome::~TempHome() {
  std::error_code ec;
  // Roaming AppData is emptied before root_ is removed; both steps use error codes, so the
  // destructor does not throw from them.
  empty_roaming(data_home());
  std::filesystem::remove_all(root_, ec);
}

std::filesystem::path TempHome::data_home() const {
  auto roaming = platform::roaming_app_data();
  // The folder is looked up on each call, and a failed lookup throws, so every member that calls
  // this can throw.
  if (!roaming) throw std::runtime_error("no Roaming AppData folder: " + roaming.error().text());
  return *roaming;
}

void TempHome::clear_data_home() const { empty_roaming(data_home()); }

bool TempHome::data_home_clear() const {
  // Unlike empty_roaming, this iterator throws if the folder cannot be listed.
  for (const auto& entry : std::filesystem::directory_iterator(data_home()))
    if (entry.path().filename() != "Microsoft") return false;
  return true;
}

bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports wine_get_version, so finding that symbol marks a Wine process.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string os_cause(std::string_view, int windows_code) { return platform::os_error_text(windows_code); }

HeldOpenFile::HeldOpenFile(const std::filesystem::path& path) {
  // Sharing only FILE_SHARE_READ makes other opens for writing, renaming or deleting fail while
  // this handle stays open.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
  handle_ = file;
}

HeldOpenFile::~HeldOpenFile() { CloseHandle(handle_); }

bool set_immutable(const std::filesystem::path&, bool) { return false; }

UndeletableFolder::UndeletableFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
  how_ = "Wine keeps no access control lists: a folder cannot refuse removal here";
}

UndeletableFolder::~UndeletableFolder() = default;

std::optional<int> run_unprivileged(const std::function<int(std::string&)>&, std::string*) {
  return std::nullopt;
}

FileSizeLimit::FileSizeLimit(std::uint64_t) {
  throw std::runtime_error("Windows has no per-process file size limit");
}

FileSizeLimit::~FileSizeLimit() = default;

}  // namespace launcher::testing
