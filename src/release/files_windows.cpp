/*
 * Windows versions of the release file operations, calling the wide-character Win32 functions with
 * the path's native UTF-16 text. Failures are reported as the text for GetLastError's code.
 * OutputFile and InputFile keep a HANDLE cast to intptr_t, with -1 meaning none. A move hands the
 * handle over and sets the source to -1, so a handle is closed by one object only. Reads and
 * writes pass at most 2^30 bytes per call, so the count fits a DWORD.
 */
#include <windows.h>

#include <cstdint>
#include <utility>

#include "platform/directory.hpp"
#include "platform/os_error.hpp"
#include "release/files.hpp"

namespace launcher::release::files {

namespace fs = std::filesystem;

namespace {

Cause last_error() { return platform::os_error_text(static_cast<int>(GetLastError())); }

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
constexpr std::intptr_t kNone = -1;  // INVALID_HANDLE_VALUE

void close_handle(std::intptr_t handle) {
  // Skipping -1 means that destroying a moved-from or closed object makes no CloseHandle call.
  if (handle != kNone) CloseHandle(handle_of(handle));
}

}  // namespace

std::expected<void, Cause> create_directories(const fs::path& path) {
  if (auto made = platform::create_folders(path); !made)
    return std::unexpected(platform::os_error_text(made.error()));
  return {};
}

Presence presence(const fs::path& path) {
  auto kind = platform::path_kind(path);
  // A path_kind failure counts as unknown, and every kind except missing counts as present.
  if (!kind) return Presence::unknown;
  return *kind == platform::PathKind::missing ? Presence::absent : Presence::present;
}

void remove_quietly(const fs::path& path) { DeleteFileW(path.c_str()); }

std::expected<void, Cause> rename_over(const fs::path& from, const fs::path& to) {
  // MOVEFILE_REPLACE_EXISTING lets the move overwrite a file at `to`. Without
  // MOVEFILE_COPY_ALLOWED a move to another volume fails instead of copying.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return std::unexpected(last_error());
  return {};
}

// Windows programs need no execute bit.
std::expected<void, Cause> make_executable(const fs::path&) { return {}; }

std::expected<std::optional<std::string>, Cause> read_whole_file(const fs::path& path) {
  // Sharing read, write and delete access lets other processes keep using, renaming or deleting
  // the file while it is read.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A missing file and a missing folder on the way both give the empty optional; every other
    // failure is an error.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::optional<std::string>{};
    return std::unexpected(platform::os_error_text(static_cast<int>(error)));
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
      // The cause is read before CloseHandle, which may reset the last error.
      Cause cause = last_error();
      CloseHandle(h);
      return std::unexpected(std::move(cause));
    }
    // ReadFile reports the end of the file as success with zero bytes read.
    if (n == 0) break;
    content.append(buffer, n);
  }
  CloseHandle(h);
  return std::optional<std::string>(std::move(content));
}

std::expected<OutputFile, Cause> OutputFile::create(const fs::path& path) {
  // CREATE_ALWAYS truncates an existing file. Sharing only read access keeps others from writing
  // or deleting it while it is open.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return OutputFile(reinterpret_cast<std::intptr_t>(h));
}

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    close_handle(handle_);
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

OutputFile::~OutputFile() { close_handle(handle_); }

std::expected<void, Cause> OutputFile::write(std::string_view bytes) {
  if (handle_ == kNone) return std::unexpected(platform::os_error_text(ERROR_INVALID_HANDLE));
  while (!bytes.empty()) {
    // For example, a 3 GiB view needs at least three WriteFile calls.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle_of(handle_), bytes.data(), chunk, &written, nullptr)) return std::unexpected(last_error());
    // Only the bytes that WriteFile reports as written are dropped, so a short write is resumed
    // from there.
    bytes.remove_prefix(written);
  }
  return {};
}

std::expected<void, Cause> OutputFile::close() {
  if (handle_ == kNone) return std::unexpected(platform::os_error_text(ERROR_INVALID_HANDLE));
  // The handle is cleared first, so even a failed CloseHandle leaves nothing for a later close()
  // or the destructor to close.
  HANDLE h = handle_of(std::exchange(handle_, kNone));
  if (!CloseHandle(h)) return std::unexpected(last_error());
  return {};
}

std::expected<InputFile, Cause> InputFile::open(const fs::path& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
  return InputFile(reinterpret_cast<std::intptr_t>(h));
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    close_handle(handle_);
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

InputFile::~InputFile() { close_handle(handle_); }

std::expected<std::size_t, Cause> InputFile::read(std::span<char> buffer) {
  DWORD n = 0;
  // A buffer over 2^30 bytes is only partly filled; the returned count tells how much was read.
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  if (!ReadFile(handle_of(handle_), buffer.data(), chunk, &n, nullptr)) return std::unexpected(last_error());
  return n;
}

}  // namespace launcher::release::files
