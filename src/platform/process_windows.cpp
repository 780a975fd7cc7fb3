#include <windows.h>

#include <atomic>
#include <memory>
#include <string_view>

#include "platform/process.hpp"
#include "platform/wide_windows.hpp"

namespace launcher::platform {

namespace {

std::atomic<std::shared_ptr<const ProgramLookupOverride>> lookup_override;

std::optional<std::filesystem::path> own_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::filesystem::path> system_folder(UINT (*get)(LPWSTR, UINT)) {
  wchar_t buffer[MAX_PATH];
  const UINT n = get(buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return std::filesystem::path(std::wstring(buffer, n));
}

UINT windows_folder(LPWSTR buffer, UINT size) { return GetWindowsDirectoryW(buffer, size); }
UINT system32_folder(LPWSTR buffer, UINT size) { return GetSystemDirectoryW(buffer, size); }

std::vector<std::filesystem::path> lookup_folders() {
  std::vector<std::filesystem::path> folders;
  if (auto replaced = lookup_override.load()) {
    if (replaced->own_folder) folders.push_back(*replaced->own_folder);
    folders.insert(folders.end(), replaced->system_folders.begin(), replaced->system_folders.end());
  } else {
    if (auto own = own_folder()) folders.push_back(*own);
    if (auto system = system_folder(system32_folder)) folders.push_back(*system);
    if (auto windows = system_folder(windows_folder)) folders.push_back(*windows);
  }
  const DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (n > 0) {
    std::wstring path(n, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), n));
    std::wstring_view rest = path;
    while (true) {
      const std::size_t semicolon = rest.find(L';');
      std::wstring_view entry = rest.substr(0, semicolon);
      // A relative entry would mean the current folder: never searched.
      if (std::filesystem::path(entry).is_absolute()) folders.emplace_back(entry);
      if (semicolon == std::wstring_view::npos) break;
      rest.remove_prefix(semicolon + 1);
    }
  }
  return folders;
}

// One argument by the rules the C runtime's parser undoes: quoted when empty
// or holding a space, tab or quote; backslashes are doubled before a quote
// and at the end of a quoted argument.
void append_argument(std::wstring& line, std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

bool has_folder(const std::wstring& program) { return program.find_first_of(L"\\/:") != std::wstring::npos; }

}  // namespace

void set_program_lookup_override(std::optional<ProgramLookupOverride> lookup) {
  if (lookup) {
    lookup_override.store(std::make_shared<const ProgramLookupOverride>(std::move(*lookup)));
  } else {
    lookup_override.store(nullptr);
  }
}

std::expected<std::filesystem::path, int> find_program(const std::string& name) {
  auto wide = widen(name);
  if (name.empty() || !wide) return std::unexpected(ERROR_FILE_NOT_FOUND);
  for (const auto& folder : lookup_folders()) {
    std::filesystem::path candidate = folder / *wide;
    const DWORD attributes = GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
  }
  return std::unexpected(ERROR_FILE_NOT_FOUND);
}

std::expected<ProcessId, int> start_process(const ProcessStart& start) {
  const std::wstring program = wide_path(start.program);
  std::filesystem::path executable = start.program;
  if (!has_folder(program)) {
    auto found = find_program(narrow(program));
    if (!found) return std::unexpected(found.error());
    executable = std::move(*found);
  }
  // The program as named, always in quotes, then each argument.
  std::wstring line = L"\"" + program + L"\"";
  for (const auto& argument : start.arguments) {
    auto wide = widen(argument);
    if (!wide) return std::unexpected(ERROR_NO_UNICODE_TRANSLATION);
    line += L' ';
    append_argument(line, *wide);
  }
  std::wstring folder;
  if (start.working_folder) folder = wide_path(*start.working_folder);

  // The launcher's environment and standard handles, nothing configured.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(wide_path(executable).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      nullptr, start.working_folder ? folder.c_str() : nullptr, &startup, &process))
    return std::unexpected(static_cast<int>(GetLastError()));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<ProcessId>(process.dwProcessId);
}

}  // namespace launcher::platform
