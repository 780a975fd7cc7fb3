#pragma once
// Folder listing and the few file operations the launcher's file walks need.
// Every failure is an OsError.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "platform/files.hpp"
#include "platform/os_error.hpp"

namespace launcher::platform {

// What an entry is, as the listing itself reports it. A link (symbolic link,
// junction) is never followed. `other` is what is neither file, folder nor
// link (a named pipe, a socket, a device: POSIX only); on Windows everything
// that is neither link nor folder is a file.
enum class EntryKind { file, folder, link, other };

struct DirectoryEntry {
  std::filesystem::path name;  // the bare name, without folder
  EntryKind kind = EntryKind::file;
};

// Reads one folder's entries in the order the system gives them; "." and ".."
// are never returned. Opening follows links: a folder reached through a link
// is listed like any other.
class DirectoryReader {
 public:
  static std::expected<DirectoryReader, OsError> open(const std::filesystem::path& folder);

  // The next entry, std::nullopt at the end, or the error of an entry that
  // cannot be read.
  std::expected<std::optional<DirectoryEntry>, OsError> next();

 private:
  struct State;  // each platform's own
  struct Release {
    void operator()(State* state) const noexcept;
  };
  using StatePtr = std::unique_ptr<State, Release>;
  explicit DirectoryReader(StatePtr state) : state_(std::move(state)) {}
  StatePtr state_;
};

// What a metadata query that follows links finds at a path.
enum class PathKind { missing, file, folder };

// Follows links; a dangling link is missing. Any failure of the query is the error.
std::expected<PathKind, OsError> path_kind(const std::filesystem::path& path);

// True when anything at all carries this name, a dangling link included.
bool name_taken(const std::filesystem::path& path);

// Creates the folder and every missing parent; an existing folder is fine.
std::expected<void, OsError> create_folders(const std::filesystem::path& folder);

// Copies a file to a new name, keeping its permission bits. Never overwrites:
// an existing target fails. A failed copy leaves no target behind.
std::expected<void, OsError> copy_file_new(const std::filesystem::path& from,
                                           const std::filesystem::path& to);

}  // namespace launcher::platform
