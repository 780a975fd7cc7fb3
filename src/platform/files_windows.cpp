#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/directory.hpp"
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

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileHandle open_for_reading(const fs::path& path) {
  return file_handle(CreateFileW(wide_path(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle create_for_writing(const fs::path& path, DWORD share) {
  return file_handle(CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Deletes what holds the name (a stale temporary; a link itself, never its
// target), then creates the file with CREATE_NEW, which fails on any name
// already there, and without following a reparse point.
std::expected<FileHandle, OsError> create_anew(const fs::path& path, DWORD share) {
  const std::wstring name = wide_path(path);
  if (!DeleteFileW(name.c_str())) {
    const DWORD error = GetLastError();
    if (!is_missing(error)) return failure(error);
  }
  FileHandle file = file_handle(CreateFileW(name.c_str(), GENERIC_WRITE, share, nullptr, CREATE_NEW,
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
  auto kind = path_kind(path);
  if (!kind) return Presence::unknown;
  return *kind == PathKind::missing ? Presence::absent : Presence::present;
}

std::expected<void, OsError> remove_file(const fs::path& path) {
  if (!DeleteFileW(wide_path(path).c_str())) return failure();
  return {};
}

void remove_quietly(const fs::path& path) { DeleteFileW(wide_path(path).c_str()); }

std::expected<void, OsError> rename_over(const fs::path& from, const fs::path& to) {
  if (!MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return failure();
  return {};
}

// Windows programs need no execute bit.
std::expected<void, OsError> make_executable(const fs::path&) { return {}; }

// A file made in the folder inherits its ACL, as the old one did.
std::expected<void, OsError> copy_permissions(const fs::path& model, const fs::path&) {
  if (GetFileAttributesW(wide_path(model).c_str()) == INVALID_FILE_ATTRIBUTES) return failure();
  return {};
}

std::expected<std::optional<std::string>, OsError> read_whole_file(const fs::path& path) {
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
  FileHandle file = create_for_writing(path, 0);
  if (!file) return failure();
  DWORD error = write_all(handle_of(file), bytes);
  if (const DWORD closed = close_now(file); error == 0) error = closed;
  if (error) return failure(error);
  return {};
}

std::expected<void, WriteThenRenameError> write_then_rename(const fs::path& temporary, const fs::path& target,
                                                            std::string_view bytes) {
  using Step = WriteThenRenameError::Step;
  auto created = create_anew(temporary, 0);
  if (!created) return std::unexpected(WriteThenRenameError{Step::write, false, created.error()});
  FileHandle file = std::move(*created);
  if (const DWORD error = write_all(handle_of(file), bytes))
    return std::unexpected(WriteThenRenameError{Step::write, false, os_error(static_cast<int>(error))});
  if (const DWORD error = close_now(file))
    return std::unexpected(WriteThenRenameError{Step::write, false, os_error(static_cast<int>(error))});

  // One replacing move, so a failure never leaves the name empty.
  const bool replacing = presence(target) != Presence::absent;
  if (!MoveFileExW(wide_path(temporary).c_str(), wide_path(target).c_str(), MOVEFILE_REPLACE_EXISTING))
    return std::unexpected(WriteThenRenameError{Step::rename, replacing, last_os_error()});
  return {};
}

std::expected<OutputFile, OsError> OutputFile::create_new(const fs::path& path) {
  auto file = create_anew(path, FILE_SHARE_READ);
  if (!file) return std::unexpected(file.error());
  return OutputFile(std::move(*file));
}


std::expected<void, OsError> OutputFile::write(std::string_view bytes) {
  if (!handle_) return failure(ERROR_INVALID_HANDLE);
  if (const DWORD error = write_all(handle_of(handle_), bytes)) return failure(error);
  return {};
}

std::expected<void, OsError> OutputFile::sync() {
  if (!handle_) return failure(ERROR_INVALID_HANDLE);
  if (!FlushFileBuffers(handle_of(handle_))) return failure();
  return {};
}

std::expected<void, OsError> OutputFile::close() {
  if (!handle_) return failure(ERROR_INVALID_HANDLE);
  if (const DWORD error = close_now(handle_)) return failure(error);
  return {};
}

std::expected<InputFile, OsError> InputFile::open(const fs::path& path) {
  FileHandle file = open_for_reading(path);
  if (!file) return failure();
  return InputFile(std::move(file));
}

std::expected<std::size_t, OsError> InputFile::read(std::span<char> buffer) {
  DWORD n = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (!ReadFile(handle_of(handle_), buffer.data(), chunk, &n, nullptr)) return failure();
  return n;
}

}  // namespace launcher::platform
