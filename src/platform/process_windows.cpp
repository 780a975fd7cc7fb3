/*
 * Starts programs on Windows with CreateProcessW. A bare name is looked up in the lookup's
 * folders, then in the absolute entries of the semicolon-separated search path. A name with a
 * slash, backslash or colon is used as given. The command line quotes the program's name and
 * appends each argument through append_argument. InheritedHandles limits inheritance to the
 * inheritable standard handles, and the environment block drops the names set by set_own_variable.
 * Both returned handles are closed at once, so the child runs on unwatched.
 */
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/executable_path.hpp"
#include "platform/fault_point.hpp"
#include "platform/process.hpp"
#include "platform/wide_windows.hpp"

namespace launcher::platform {

namespace {

// Names set by set_own_variable; written before any thread starts, read-only after.
std::vector<std::wstring>& own_variables() {
  // A function-local static, so the list exists before its first use, whatever the order of static
  // initialisation.
  static std::vector<std::wstring> names;
  return names;
}

// This process's environment block without its own variables; empty when it
// has none, and the child then inherits the block as it stands.
std::wstring inherited_environment() {
  std::wstring block;
  // With no own names the child can take the launcher's block unchanged, so none is built.
  if (own_variables().empty()) return block;
  wchar_t* strings = GetEnvironmentStringsW();
  if (!strings) return block;
  // The block is a run of null-terminated "NAME=value" strings ended by an empty one; each step
  // moves past one string and its terminator.
  for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
    std::wstring_view text(entry);
    bool own = false;
    for (const auto& name : own_variables())
      own = own || (text.size() > name.size() && text[name.size()] == L'=' &&
                    CompareStringOrdinal(text.data(), static_cast<int>(name.size()), name.data(),
                                         static_cast<int>(name.size()), TRUE) == CSTR_EQUAL);
    if (!own) block.append(text).push_back(L'\0');
  }
  FreeEnvironmentStringsW(strings);
  // This null, after the last string's own, ends the block.
  block.push_back(L'\0');
  return block;
}

std::optional<std::filesystem::path> own_folder() {
  auto exe = executable_path();
  if (!exe) return std::nullopt;
  return exe->parent_path();
}

// Calls one of the two folder getters. A result of 0 means failure, and one of MAX_PATH or more is
// the size the folder would need, so both yield none.
std::optional<std::filesystem::path> system_folder(UINT (*get)(LPWSTR, UINT)) {
  wchar_t buffer[MAX_PATH];
  const UINT n = get(buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return std::filesystem::path(std::wstring(buffer, n));
}

// These wrappers give the two API functions the one pointer type that system_folder takes.
UINT windows_folder(LPWSTR buffer, UINT size) { return GetWindowsDirectoryW(buffer, size); }
UINT system32_folder(LPWSTR buffer, UINT size) { return GetSystemDirectoryW(buffer, size); }

std::vector<std::filesystem::path> lookup_folders(const ProgramLookup& lookup) {
  std::vector<std::filesystem::path> folders = lookup.folders;
  // A search path that does not convert to UTF-16 is treated as empty, which leaves only the fixed
  // folders.
  const std::wstring path = widen(lookup.search_path).value_or(std::wstring());
  std::wstring_view rest = path;
  while (!rest.empty()) {
    const std::size_t semicolon = rest.find(L';');
    std::wstring_view entry = rest.substr(0, semicolon);
    // A relative entry would mean the current folder: never searched.
    if (std::filesystem::path(entry).is_absolute()) folders.emplace_back(entry);
    if (semicolon == std::wstring_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return folders;
}

// A colon also counts as a folder, so "C:prog.exe" is used as given.
bool has_folder(const std::wstring& program) { return program.find_first_of(L"\\/:") != std::wstring::npos; }

// The only handles a started program inherits: the standard ones that are
// inheritable, each once. Every other inheritable handle of the launcher (its
// sockets, say) stays behind. None to pass: nothing is inherited at all.
class InheritedHandles {
 public:
  // Takes each inheritable standard handle once, since stdout and stderr are often the same
  // handle. The vector then backs the handle list attribute.
  static std::expected<InheritedHandles, OsError> of(const STARTUPINFOW& startup) {
    InheritedHandles inherited;
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
      DWORD flags = 0;
      if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetHandleInformation(handle, &flags) ||
          !(flags & HANDLE_FLAG_INHERIT))
        continue;
      if (std::find(inherited.handles_.begin(), inherited.handles_.end(), handle) == inherited.handles_.end())
        inherited.handles_.push_back(handle);
    }
    if (inherited.handles_.empty()) return inherited;
    SIZE_T size = 0;
    // This first call only reports the size a one-attribute list needs, so its failure is
    // expected.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    inherited.storage_ = std::make_unique<std::byte[]>(size);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(inherited.storage_.get());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return std::unexpected(last_os_error());
    // Set as soon as the list is initialised, so the destructor deletes it even when the update
    // below fails.
    inherited.list_ = list;
    // The attribute keeps a pointer to handles_'s data, not a copy, so the vector must not change
    // while the list lives.
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.handles_.data(),
                                   inherited.handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      return std::unexpected(last_os_error());
    return inherited;
  }

  InheritedHandles() = default;
  // A move keeps the vector's buffer and the byte storage, so the list and the handle pointer in
  // it stay valid. The source gives up its list, so the list is deleted only once.
  InheritedHandles(InheritedHandles&& other) noexcept
      : handles_(std::move(other.handles_)),
        storage_(std::move(other.storage_)),
        list_(std::exchange(other.list_, nullptr)) {}
  InheritedHandles& operator=(InheritedHandles&&) = delete;
  ~InheritedHandles() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }

  // Null when there is nothing to inherit.
  LPPROC_THREAD_ATTRIBUTE_LIST attributes() const { return list_; }

 private:
  // The list points into `handles_`, which must outlive it.
  std::vector<HANDLE> handles_;
  std::unique_ptr<std::byte[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

ProgramLookup ProgramLookup::standard(std::string search_path) {
  ProgramLookup lookup;
  if (auto own = own_folder()) lookup.folders.push_back(*own);
  if (auto system = system_folder(system32_folder)) lookup.folders.push_back(*system);
  if (auto windows = system_folder(windows_folder)) lookup.folders.push_back(*windows);
  lookup.search_path = std::move(search_path);
  return lookup;
}

std::expected<std::filesystem::path, OsError> find_program(const std::string& name,
                                                           const ProgramLookup& lookup) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  auto wide = widen(name);
  if (name.empty() || !wide) return std::unexpected(os_error(ERROR_FILE_NOT_FOUND));
  for (const auto& folder : lookup_folders(lookup)) {
    std::filesystem::path candidate = folder / *wide;
    const DWORD attributes = GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
  }
  return std::unexpected(os_error(ERROR_FILE_NOT_FOUND));
}

void set_own_variable(const std::string& name, const std::string& value) {
  auto wide_name = widen(name), wide_value = widen(value);
  if (!wide_name || !wide_value) return;
  SetEnvironmentVariableW(wide_name->c_str(), wide_value->c_str());
  own_variables().push_back(std::move(*wide_name));
}

ProcessId current_process_id() { return static_cast<ProcessId>(GetCurrentProcessId()); }

std::expected<ProcessId, OsError> start_process(const ProcessStart& start) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  const std::wstring program = wide_path(start.program);
  std::filesystem::path executable = start.program;
  // Only a name without a folder goes through find_program, which takes UTF-8, so the wide name is
  // narrowed back.
  if (!has_folder(program)) {
    auto found = find_program(narrow(program), start.lookup);
    if (!found) return std::unexpected(found.error());
    executable = std::move(*found);
  }
  std::wstring named = program;
  if (!start.command_name.empty()) {
    auto wide = widen(start.command_name);
    if (!wide) return std::unexpected(os_error(ERROR_NO_UNICODE_TRANSLATION));
    named = std::move(*wide);
  }
  // The program as named, always in quotes, then each argument.
  std::wstring line = L"\"" + named + L"\"";
  // Each argument is converted and quoted by append_argument; one that is not valid UTF-8 fails
  // the whole start.
  for (const auto& argument : start.arguments) {
    auto wide = widen(argument);
    if (!wide) return std::unexpected(os_error(ERROR_NO_UNICODE_TRANSLATION));
    line += L' ';
    append_argument(line, *wide);
  }
  // Stays empty when no working folder is given, so the limit check below passes. With MAX_PATH at
  // 260, a folder of 259 characters is refused but a program path of 259 is accepted.
  std::wstring folder;
  if (start.working_folder) folder = wide_path(*start.working_folder);
  // CreateProcessW takes neither a program nor a working folder past the
  // system's path limit, whatever the file calls take.
  if (wide_path(executable).size() >= MAX_PATH || folder.size() >= MAX_PATH - 1)
    return std::unexpected(os_error(ERROR_FILENAME_EXCED_RANGE));

  // The launcher's environment and standard handles, nothing configured.
  STARTUPINFOEXW startup{};
  // cb is the size of the extended structure, which CreateProcessW expects when
  // EXTENDED_STARTUPINFO_PRESENT is set.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.StartupInfo.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  auto inherited = InheritedHandles::of(startup.StartupInfo);
  if (!inherited) return std::unexpected(inherited.error());
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  // With no inheritable standard handle, no list is passed and bInheritHandles below is false, so
  // the child inherits no handles.
  if (inherited->attributes()) {
    flags |= EXTENDED_STARTUPINFO_PRESENT;
    startup.lpAttributeList = inherited->attributes();
  }
  // Empty when there are no own names; nullptr is then passed and the child inherits the
  // launcher's environment.
  std::wstring environment = inherited_environment();
  PROCESS_INFORMATION process{};
  // line is passed as writable data because CreateProcessW may change the command-line buffer.
  if (!CreateProcessW(wide_path(executable).c_str(), line.data(), nullptr, nullptr,
                      inherited->attributes() != nullptr, flags,
                      environment.empty() ? nullptr : environment.data(),
                      start.working_folder ? folder.c_str() : nullptr, &startup.StartupInfo, &process))
    return std::unexpected(last_os_error());
  // Neither handle is needed after the start; the caller gets only the id.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<ProcessId>(process.dwProcessId);
}

}  // namespace launcher::platform
