#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "platform/directory.hpp"
#include "platform/fault_point.hpp"
#include "platform/files.hpp"
#include "platform/wide_windows.hpp"

namespace launcher::platform {

namespace fs = std::filesystem;

namespace {

std::unexpected<OsError> failure() { return std::unexpected(last_os_error()); }
std::unexpected<OsError> failure(DWORD code) { return std::unexpected(os_error(static_cast<int>(code))); }

HANDLE handle_of(const FileHandle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }
FileHandle file_handle(HANDLE h) { return FileHandle(reinterpret_cast<std::intptr_t>(h)); }

bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Other programs (scanners, backup tools) open files sharing all three and
// expect the same of the launcher, so neither side shuts the other out.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileHandle open_for_reading(const fs::path& path) {
  return file_handle(CreateFileW(extended_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Clears the read-only attribute of the name itself (a file, never a folder
// nor a link's target). The attributes it replaced, or 0 when it changed nothing.
DWORD clear_read_only(const std::wstring& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return 0;
  const DWORD cleared = attributes & ~FILE_ATTRIBUTE_READONLY;
  if (!SetFileAttributesW(name.c_str(), cleared != 0 ? cleared : FILE_ATTRIBUTE_NORMAL)) return 0;
  return attributes;
}

// Runs `step` (true on success, else the error in GetLastError) on a file the
// launcher deletes or replaces. A read-only file refuses both, and players
// (or a copy keeping the attribute) make files read-only: the attribute is
// cleared and the step run once more, and put back if that fails too.
template <typename Step>
bool past_read_only(const std::wstring& name, Step step) {
  if (step()) return true;
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  const DWORD old = clear_read_only(name);
  if (old == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (step()) return true;
  const DWORD error = GetLastError();
  SetFileAttributesW(name.c_str(), old);
  SetLastError(error);
  return false;
}

// Moves `from` onto `to`, replacing a file there, read-only or not.
bool move_replacing(const std::wstring& from, const std::wstring& to) {
  return past_read_only(
      to, [&] { return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; });
}

// Gives the open file a new name in its own folder.
bool rename_in_place(HANDLE h, std::wstring_view name) {
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

// Frees a name for a file made anew: whatever file or link holds it (never a
// folder) is deleted. A deleted file that another program holds open keeps
// its name until that program lets go, so it is first moved to a name of its
// own in the same folder, and the name is free at once. 0 or the error.
DWORD free_name(const fs::path& path) {
  FileHandle file = file_handle(CreateFileW(extended_path(path).c_str(),
                                            DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    return is_missing(error) ? 0 : error;
  }
  const HANDLE h = handle_of(file);
  FILE_BASIC_INFO basic{};
  const bool read_only = GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) &&
                         (basic.FileAttributes & FILE_ATTRIBUTE_READONLY);
  if (read_only) {
    FILE_BASIC_INFO cleared{};  // times of 0 stay as they are
    cleared.FileAttributes = basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
    if (cleared.FileAttributes == 0) cleared.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(h, FileBasicInfo, &cleared, sizeof cleared);
  }
  static std::atomic<unsigned> moved_aside{0};
  const std::wstring aside =
      L".deleted-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(moved_aside++);
  // Where it cannot be moved, it is deleted where it stands.
  const bool renamed = rename_in_place(h, aside);
  FILE_DISPOSITION_INFO gone{TRUE};
  if (SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone)) return 0;
  const DWORD error = GetLastError();
  if (renamed) rename_in_place(h, path.filename().native());
  if (read_only) {
    FILE_BASIC_INFO back{};
    back.FileAttributes = basic.FileAttributes;
    SetFileInformationByHandle(h, FileBasicInfo, &back, sizeof back);
  }
  return error;
}

// Frees the name, then creates the file with CREATE_NEW, which fails on any
// name already there, and without following a reparse point.
std::expected<FileHandle, OsError> create_anew(const fs::path& path) {
  if (const DWORD error = free_name(path)) return failure(error);
  FileHandle file =
      file_handle(CreateFileW(extended_path(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return failure();
  return file;
}

// 0 once every byte is written, else the error.
DWORD write_all(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return GetLastError();
    bytes.remove_prefix(written);
  }
  return 0;
}

// Closes now, so a failing close is reported: 0 or the error.
DWORD close_now(FileHandle& handle) {
  if (!CloseHandle(reinterpret_cast<HANDLE>(handle.release()))) return GetLastError();
  return 0;
}

}  // namespace

void close_file_handle(std::intptr_t handle) noexcept { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

Presence presence(const fs::path& path) {
  LAUNCHER_FAULT(fault, return Presence::unknown);
  auto kind = path_kind(path);
  if (!kind) return Presence::unknown;
  return *kind == PathKind::missing ? Presence::absent : Presence::present;
}

std::expected<void, OsError> remove_file(const fs::path& path) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  const std::wstring name = extended_path(path);
  if (!past_read_only(name, [&] { return DeleteFileW(name.c_str()) != 0; })) return failure();
  return {};
}

void remove_quietly(const fs::path& path) { (void)remove_file(path); }

std::expected<void, OsError> rename_over(const fs::path& from, const fs::path& to) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  if (!move_replacing(extended_path(from), extended_path(to))) return failure();
  return {};
}

// Windows programs need no execute bit.
std::expected<void, OsError> make_executable(const fs::path&) { return {}; }

// A file made in the folder inherits its ACL, as the old one did.
std::expected<void, OsError> copy_permissions(const fs::path& model, const fs::path&) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  if (GetFileAttributesW(extended_path(model).c_str()) == INVALID_FILE_ATTRIBUTES) return failure();
  return {};
}

std::expected<std::optional<std::string>, OsError> read_whole_file(const fs::path& path) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  FileHandle file = open_for_reading(path);
  if (!file) {
    const DWORD error = GetLastError();
    if (is_missing(error)) return std::optional<std::string>{};
    return failure(error);
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(handle_of(file), buffer, sizeof buffer, &n, nullptr)) return failure();
    if (n == 0) break;
    content.append(buffer, n);
  }
  return std::optional<std::string>(std::move(content));
}

// The file lives in the user's profile, whose inherited ACL already keeps
// other users out.
std::expected<void, OsError> write_private_file(const fs::path& path, std::string_view bytes) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  const std::wstring name = extended_path(path);
  FileHandle file;
  past_read_only(name, [&] {
    file = file_handle(CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
  });
  if (!file) return failure();
  DWORD error = write_all(handle_of(file), bytes);
  if (const DWORD closed = close_now(file); error == 0) error = closed;
  if (error) return failure(error);
  return {};
}

// The inherited ACL of the user's profile already keeps other users out, so
// both kinds of access are made alike.
std::expected<void, WriteThenRenameError> write_then_rename(const fs::path& temporary, const fs::path& target,
                                                            std::string_view bytes, FileAccess) {
  using Step = WriteThenRenameError::Step;
  LAUNCHER_FAULT(fault, return std::unexpected(WriteThenRenameError{Step::write, false, *fault}));
  auto created = create_anew(temporary);
  if (!created) return std::unexpected(WriteThenRenameError{Step::write, false, created.error()});
  FileHandle file = std::move(*created);
  DWORD written = write_all(handle_of(file), bytes);
  LAUNCHER_FAULT(fault, if (written == 0) written = static_cast<DWORD>(fault->code));
  // On the disk before the move, so a power cut leaves the old text or the new.
  if (written == 0 && !FlushFileBuffers(handle_of(file))) written = GetLastError();
  if (written)
    return std::unexpected(WriteThenRenameError{Step::write, false, os_error(static_cast<int>(written))});
  if (const DWORD error = close_now(file))
    return std::unexpected(WriteThenRenameError{Step::write, false, os_error(static_cast<int>(error))});

  // One replacing move, so a failure never leaves the name empty.
  const bool replacing = presence(target) != Presence::absent;
  LAUNCHER_FAULT(fault, return std::unexpected(WriteThenRenameError{Step::rename, replacing, *fault}));
  if (!move_replacing(extended_path(temporary), extended_path(target)))
    return std::unexpected(WriteThenRenameError{Step::rename, replacing, last_os_error()});
  return {};
}

bool is_link(const fs::path& path) {
  LAUNCHER_FAULT(fault, return false);
  const DWORD attributes = GetFileAttributesW(extended_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Shared for reading, writing and deleting, so another program's open does not
// stand in the way; the reparse point itself is opened, never its target.
std::expected<void, OsError> empty_file(const fs::path& path) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  FileHandle file =
      file_handle(CreateFileW(extended_path(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return failure();
  if (!SetEndOfFile(handle_of(file))) return failure();
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  if (!FlushFileBuffers(handle_of(file))) return failure();
  if (const DWORD error = close_now(file)) return failure(error);
  return {};
}

std::expected<OutputFile, OsError> OutputFile::create_new(const fs::path& path) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  auto file = create_anew(path);
  if (!file) return std::unexpected(file.error());
  return OutputFile(std::move(*file));
}

std::expected<void, OsError> OutputFile::write(std::string_view bytes) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  if (!handle_) return failure(ERROR_INVALID_HANDLE);
  if (const DWORD error = write_all(handle_of(handle_), bytes)) return failure(error);
  return {};
}

std::expected<void, OsError> OutputFile::sync() {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  if (!handle_) return failure(ERROR_INVALID_HANDLE);
  if (!FlushFileBuffers(handle_of(handle_))) return failure();
  return {};
}

std::expected<void, OsError> OutputFile::close() {
  if (!handle_) return failure(ERROR_INVALID_HANDLE);
  // A failing close still closes.
  LAUNCHER_FAULT(fault, (void)close_now(handle_); return std::unexpected(*fault));
  if (const DWORD error = close_now(handle_)) return failure(error);
  return {};
}

std::expected<InputFile, OsError> InputFile::open(const fs::path& path) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  FileHandle file = open_for_reading(path);
  if (!file) return failure();
  return InputFile(std::move(file));
}

std::expected<std::size_t, OsError> InputFile::read(std::span<char> buffer) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  DWORD n = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (!ReadFile(handle_of(handle_), buffer.data(), chunk, &n, nullptr)) return failure();
  return n;
}

}  // namespace launcher::platform
