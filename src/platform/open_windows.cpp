#include "platform/open.hpp"
#include "platform/process.hpp"

namespace launcher::platform {

// The shell's own handlers: the default browser for an address, Explorer for a folder.
std::expected<void, OsError> open_url(std::string_view url, const ProgramLookup& lookup) {
  auto started = start_process({.program = "rundll32.exe",
                                .arguments = {"url.dll,FileProtocolHandler", std::string(url)},
                                .working_folder = std::nullopt,
                                .lookup = lookup});
  if (!started) return std::unexpected(started.error());
  return {};
}

std::expected<void, ShowFolderError> show_folder(const std::filesystem::path& folder,
                                                 const ProgramLookup& lookup) {
  auto program = find_program("explorer.exe", lookup);
  if (!program) {
    if (program.error().not_found()) return std::unexpected(ShowFolderError{});
    return std::unexpected(ShowFolderError{program.error()});
  }
  const auto utf8 = folder.u8string();
  // The full path found is the program; the command line names it plainly.
  auto started = start_process({.program = *program,
                                .arguments = {std::string(utf8.begin(), utf8.end())},
                                .working_folder = std::nullopt,
                                .lookup = {},
                                .command_name = "explorer.exe"});
  if (!started) return std::unexpected(ShowFolderError{started.error()});
  return {};
}

}  // namespace launcher::platform
