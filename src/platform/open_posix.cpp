/*
 * Opens an address in the browser or a folder in the file manager by starting the desktop's
 * opener, xdg-open, as its own process. open_url leaves the lookup to start_process, while
 * show_folder resolves the program first.
 */
#include <cerrno>

#include "platform/open.hpp"
#include "platform/process.hpp"

namespace launcher::platform {

namespace {
// The desktop's opener: a browser for an address, the file manager for a folder.
constexpr const char* opener = "xdg-open";
}  // namespace

std::expected<void, OsError> open_url(std::string_view url, const ProgramLookup& lookup) {
  auto started = start_process(
      {.program = opener, .arguments = {std::string(url)}, .working_folder = std::nullopt, .lookup = lookup});
  if (!started) return std::unexpected(started.error());
  return {};
}

std::expected<void, ShowFolderError> show_folder(const std::filesystem::path& folder,
                                                 const ProgramLookup& lookup) {
  // Looking the opener up here lets a missing opener be reported as an empty ShowFolderError
  // ("program not found") instead of an OS error. The full path found is then started with no
  // further lookup.
  auto program = find_program(opener, lookup);
  if (!program) {
    if (program.error().not_found()) return std::unexpected(ShowFolderError{});
    return std::unexpected(ShowFolderError{program.error()});
  }
  auto started =
      start_process({.program = *program, .arguments = {folder.string()}, .working_folder = std::nullopt});
  if (!started) return std::unexpected(ShowFolderError{started.error()});
  return {};
}

}  // namespace launcher::platform
