// Under Wine a test reaches the host: Wine runs a Linux program started by
// path, and names a Windows path's Linux form.
#include <windows.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "platform/wide_windows.hpp"
#include "support/host_side.hpp"

namespace launcher::testing {

namespace {

// The Linux form of a Windows path; std::nullopt where Wine does not run.
std::optional<std::string> host_path(const std::filesystem::path& path) {
  using Convert = char* (*)(LPCWSTR);
  auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!convert) return std::nullopt;
  char* name = convert(path.c_str());
  if (!name) return std::nullopt;
  std::string out = name;
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

// Starts a host program under Wine. Wine neither waits for its end nor
// knows its exit code: the caller waits for what the program makes.
bool start_on_host(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& argument : argv) {
    if (!line.empty()) line += L' ';
    platform::append_argument(line, platform::widen(argument).value_or(L""));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// Waits until `done` holds; only a hang reaches the deadline.
bool wait_until(const std::function<bool()>& done) {
  const ULONGLONG deadline = GetTickCount64() + 60000;
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    Sleep(10);
  }
  return true;
}

bool name_taken(const std::filesystem::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::filesystem::path own_folder() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, n)).parent_path();
}

}  // namespace

FolderLink::FolderLink(const std::filesystem::path& target, std::filesystem::path link)
    : link_(std::move(link)) {
  auto from = host_path(target), to = host_path(link_);
  if (!from || !to) {
    failure_ = "only Wine lets a test make a link here (Windows asks for a privilege)";
    return;
  }
  if (!start_on_host({"/bin/ln", "-s", *from, *to}) || !wait_until([&] { return name_taken(link_); }))
    failure_ = "the host's ln made no link";
}

// Wine removes a link to a folder neither as a file nor as a folder.
FolderLink::~FolderLink() {
  if (failure_) return;
  auto name = host_path(link_);
  if (name && start_on_host({"/bin/rm", "-f", *name})) wait_until([&] { return !name_taken(link_); });
}

// Wine binds protected data to the user name it got from the host's USER:
// another Wine process of the same prefix, started from the host with
// another USER, is another user.
std::optional<std::vector<std::uint8_t>> protect_as_another_user(std::span<const std::uint8_t> data,
                                                                 std::string_view, std::string& why) {
  wchar_t loader[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"WINELOADER", loader, MAX_PATH);
  const auto driver = host_path(own_folder() / "protect-driver.exe");
  if (n == 0 || n >= MAX_PATH || !driver) {
    why = "another Windows user's protected data needs another account: only Wine lets a test play one";
    return std::nullopt;
  }
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : data) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                    ("protected-" + std::to_string(GetCurrentProcessId()) + ".bin");
  std::error_code ec;
  std::filesystem::remove(out, ec);
  // The driver renames its whole output to `out`.
  const bool made = start_on_host({"/usr/bin/env", "USER=launcher-other-user", "LOGNAME=launcher-other-user",
                                   platform::narrow(loader), *driver, hex, platform::narrow(out.native())}) &&
                    wait_until([&] { return name_taken(out); });
  std::ifstream in(out, std::ios::binary);
  std::vector<std::uint8_t> blob{std::istreambuf_iterator<char>(in), {}};
  in.close();
  std::filesystem::remove(out, ec);
  if (!made || blob.empty()) {
    why = "the protect driver did not run as another user";
    return std::nullopt;
  }
  return blob;
}

}  // namespace launcher::testing
