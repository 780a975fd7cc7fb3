#pragma once
// Starting programs that run on without the launcher.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_error.hpp"

namespace launcher::platform {

// Where a bare program name is looked for, in order: `folders` (the
// launcher's own folder, then the system folders), then each absolute entry
// of `search_path` (PATH's form, entries split at ':'). The current folder is
// never searched.
struct ProgramLookup {
  std::vector<std::filesystem::path> folders;
  std::string search_path;

  // The launcher's own folder and the system folders, then `search_path`.
  static ProgramLookup standard(std::string search_path);
};

struct ProcessStart {
  // A bare name is looked up in `lookup`; a path with a folder is used as given.
  std::filesystem::path program;
  std::vector<std::string> arguments;                   // without the program itself
  std::optional<std::filesystem::path> working_folder;  // none: the launcher's own
  ProgramLookup lookup = {};
  // What the command line names the program (argv[0]); empty: `program`.
  std::string command_name = {};
};

using ProcessId = long long;

// The launcher's own process.
ProcessId current_process_id();

// Starts the program with the launcher's environment and standard streams and
// nothing else inherited. It is never waited for and never left as a zombie.
std::expected<ProcessId, OsError> start_process(const ProcessStart& start);

// Sets a variable in the launcher's own environment, for the helper processes
// its libraries start (the web engine's), and keeps it out of every program
// start_process starts. Only while no other thread runs: the environment is
// not safe to change while another thread may read it.
void set_own_variable(const std::string& name, const std::string& value);

// The first executable regular file of that name along `lookup`.
std::expected<std::filesystem::path, OsError> find_program(const std::string& name,
                                                           const ProgramLookup& lookup);

}  // namespace launcher::platform
