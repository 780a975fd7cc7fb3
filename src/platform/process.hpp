#pragma once
// Starting programs that run on without the launcher.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace launcher::platform {

struct ProcessStart {
  // A bare name is looked up (see find_program); a path with a folder is used as given.
  std::filesystem::path program;
  std::vector<std::string> arguments;  // without the program itself
  std::optional<std::filesystem::path> working_folder;  // none: the launcher's own
};

using ProcessId = long long;

// Starts the program with the launcher's environment and standard streams and
// nothing else inherited. It is never waited for and never left as a zombie.
// The error is the operating system's code (see os_error_text).
std::expected<ProcessId, int> start_process(const ProcessStart& start);

// Where a bare program name is looked for, in order: the launcher's own
// folder, the system folders, then each absolute entry of PATH. The current
// folder is never searched.
std::expected<std::filesystem::path, int> find_program(const std::string& name);

// Test seam: replaces the launcher's own folder and the system folders of the
// lookup (PATH is still read). std::nullopt restores the real ones.
struct ProgramLookupOverride {
  std::optional<std::filesystem::path> own_folder;
  std::vector<std::filesystem::path> system_folders;
};
void set_program_lookup_override(std::optional<ProgramLookupOverride> lookup);

}  // namespace launcher::platform
