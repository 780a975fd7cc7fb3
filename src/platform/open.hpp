#pragma once
// Opening an address in the user's browser and showing a folder in the
// user's file manager, each with the system's own program. Neither waits to
// see whether anything was shown. The program is looked up in `lookup`.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os_error.hpp"
#include "platform/process.hpp"

namespace launcher::platform {

std::expected<void, OsError> open_url(std::string_view url, const ProgramLookup& lookup);

struct ShowFolderError {
  std::optional<OsError> error;  // none: the file manager itself was not found
  std::string text() const { return error ? error->text() : "program not found"; }
};

std::expected<void, ShowFolderError> show_folder(const std::filesystem::path& folder,
                                                 const ProgramLookup& lookup);

}  // namespace launcher::platform
