#include <windows.h>

#include "platform/directory.hpp"
#include "platform/directory_windows.hpp"
#include "platform/fault_point.hpp"
#include "platform/wide_windows.hpp"

namespace launcher::platform {

namespace {

std::unexpected<OsError> last_error() { return std::unexpected(last_os_error()); }
std::unexpected<OsError> failure(DWORD code) { return std::unexpected(os_error(static_cast<int>(code))); }

bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

EntryKind entry_kind(DWORD attributes, DWORD reparse_tag) {
  // Symbolic links and junctions name another object: never followed. Other
  // reparse points (cloud-file placeholders, deduplicated files) are what
  // their attributes say. A tag of 0 is reserved, never a real one: a listing
  // that gives none cannot tell, so the entry is kept as a link.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      (reparse_tag == 0 || IsReparseTagNameSurrogate(reparse_tag)))
    return EntryKind::link;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::folder : EntryKind::file;
}

struct DirectoryReader::State {
  Handle<HANDLE, FindClose> find;  // none: the folder has no entries at all
  WIN32_FIND_DATAW data{};
  bool pending = false;  // `data` holds an entry not yet returned
};

void DirectoryReader::Release::operator()(State* state) const noexcept { delete state; }

std::expected<DirectoryReader, OsError> DirectoryReader::open(const std::filesystem::path& folder) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  StatePtr state(new State);
  std::wstring pattern = extended_path(folder);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &state->data, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // An empty drive root has no entries at all; anything else is a failure.
    if (error != ERROR_FILE_NOT_FOUND) return failure(error);
  } else {
    state->find.reset(find);
    state->pending = true;
  }
  return DirectoryReader(std::move(state));
}

std::expected<std::optional<DirectoryEntry>, OsError> DirectoryReader::next() {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  for (;;) {
    if (!state_->find) return std::nullopt;
    if (!state_->pending) {
      if (!FindNextFileW(state_->find.get(), &state_->data)) {
        const DWORD error = GetLastError();
        if (error == ERROR_NO_MORE_FILES) return std::nullopt;
        return failure(error);
      }
    }
    state_->pending = false;
    const std::wstring_view name = state_->data.cFileName;
    if (name == L"." || name == L"..") continue;
    DirectoryEntry entry;
    entry.name = std::filesystem::path(std::wstring(name));
    // A reparse point's tag comes with the listing.
    entry.kind = entry_kind(state_->data.dwFileAttributes, state_->data.dwReserved0);
    return entry;
  }
}

std::expected<PathKind, OsError> path_kind(const std::filesystem::path& path) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  // Opening the object itself follows links, as the query must.
  HANDLE h =
      CreateFileW(extended_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (is_missing(error)) return PathKind::missing;
    return failure(error);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(h, &info);
  const DWORD error = GetLastError();
  CloseHandle(h);
  if (!ok) return failure(error);
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::folder : PathKind::file;
}

bool name_taken(const std::filesystem::path& path) {
  LAUNCHER_FAULT(fault, return false);
  // The attributes of the name itself: a dangling link still takes it.
  return GetFileAttributesW(extended_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::expected<void, OsError> create_folders(const std::filesystem::path& folder) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  std::filesystem::path built;
  for (const auto& part : folder) {
    built /= part;
    if (!built.has_relative_path()) continue;  // the root ("C:\", "\\server\share\")
    const std::wstring name = extended_path(built);
    if (CreateDirectoryW(name.c_str(), nullptr)) continue;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
      const DWORD attributes = GetFileAttributesW(name.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    }
    return failure(error);
  }
  return {};
}

std::expected<void, OsError> copy_file_new(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  // Copied under a name of its own and moved to the target's once whole, so a
  // copy ended midway never stands under the target's name (where the next
  // copy, which never overwrites, would leave it). What an ended copy left
  // there is removed first (its read-only attribute too).
  const std::filesystem::path partial = to.parent_path() / (L"." + to.filename().wstring() + L".partial");
  (void)remove_file(partial);
  // CopyFileExW keeps the attributes and removes a half-made copy itself.
  if (!CopyFileExW(extended_path(from).c_str(), extended_path(partial).c_str(), nullptr, nullptr, nullptr,
                   COPY_FILE_FAIL_IF_EXISTS))
    return last_error();
  DWORD error = 0;
  LAUNCHER_FAULT(fault, error = static_cast<DWORD>(fault->code));
  // Without MOVEFILE_REPLACE_EXISTING: what stands at the target stays.
  if (error == 0 && !MoveFileExW(extended_path(partial).c_str(), extended_path(to).c_str(), 0))
    error = GetLastError();
  if (error != 0) {
    (void)remove_file(partial);
    return failure(error);
  }
  return {};
}

}  // namespace launcher::platform
