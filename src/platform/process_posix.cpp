/*
 * Starts detached child programs with posix_spawn. A bare program name is resolved by
 * find_program, first in the lookup's folders and then in the absolute PATH entries. The child
 * gets every descriptor above 2 closed, an optional working folder, an empty signal mask with all
 * signals at default, and the environment minus the names set by set_own_variable. A detached
 * thread then waits for the pid, so the child is never left a zombie.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/executable_path.hpp"
#include "platform/fault_point.hpp"
#include "platform/process.hpp"
#include "platform/thread.hpp"

extern char** environ;

namespace launcher::platform {

namespace {

// The folder that holds the launcher's executable; none when that path is unknown or empty.
std::optional<std::filesystem::path> own_folder() {
  auto exe = executable_path();
  if (!exe || exe->empty()) return std::nullopt;
  return exe->parent_path();
}

// Builds the search order: the fixed folders first, then each absolute PATH entry in turn. For
// "/opt/bin::tools:/usr/bin" it yields the folders followed by /opt/bin and /usr/bin.
std::vector<std::filesystem::path> lookup_folders(const ProgramLookup& lookup) {
  std::vector<std::filesystem::path> folders = lookup.folders;
  std::string_view rest = lookup.search_path;
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    // An empty or relative entry means the current folder: never searched.
    if (!entry.empty() && entry.front() == '/') folders.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

// Collects the child once it ends, so it never stays a zombie. Waiting on
// this one process id leaves every other child (GLib's, the tests') alone.
void reap_later(pid_t pid) {
  // std::thread throws std::system_error when no thread can start, which is caught below.
  try {
    std::thread([pid] {
      // at_thread_edge keeps any exception from leaving the detached thread.
      at_thread_edge([pid] {
        int status;
        // Only EINTR retries the wait; any other failure ends the thread.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      });
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child still runs; it is collected at exit.
  }
}

// Names set by set_own_variable; written before any thread starts, read-only after.
std::vector<std::string>& own_variables() {
  // A function-local static exists before its first use, whatever the order of static
  // initialisation.
  static std::vector<std::string> names;
  return names;
}

// This process's environment without its own variables.
std::vector<char*> inherited_environment() {
  std::vector<char*> out;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    bool own = false;
    for (const auto& name : own_variables())
      own = own || (text.starts_with(name) && text.size() > name.size() && text[name.size()] == '=');
    if (!own) out.push_back(*entry);
  }
  // posix_spawn expects the environment array to end in a null pointer.
  out.push_back(nullptr);
  return out;
}

// Owns the spawn file actions and attributes. Each ready flag is set only after its init succeeds,
// so on every early return the destructor destroys only what exists.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actions_ready = false, attributes_ready = false;
  ~SpawnSetup() {
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
    if (attributes_ready) posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

ProgramLookup ProgramLookup::standard(std::string search_path) {
  ProgramLookup lookup;
  if (auto own = own_folder()) lookup.folders.push_back(*own);
  // The fixed system folders come after the launcher's own folder and before any PATH entry.
  for (const char* system : {"/usr/local/bin", "/usr/bin", "/bin"}) lookup.folders.emplace_back(system);
  lookup.search_path = std::move(search_path);
  return lookup;
}

std::expected<std::filesystem::path, OsError> find_program(const std::string& name,
                                                           const ProgramLookup& lookup) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  if (name.empty()) return std::unexpected(os_error(ENOENT));
  // Stays ENOENT unless some candidate is a regular file without execute permission, which makes
  // the final error EACCES.
  int error = ENOENT;
  for (const auto& folder : lookup_folders(lookup)) {
    std::filesystem::path candidate = folder / name;
    struct stat st;
    // A missing entry, or a folder of that name, is skipped rather than reported.
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    // Like the shell: a later executable still wins over this one.
    error = EACCES;
  }
  return std::unexpected(os_error(error));
}

void set_own_variable(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
  own_variables().push_back(name);
}

ProcessId current_process_id() { return static_cast<ProcessId>(::getpid()); }

std::expected<ProcessId, OsError> start_process(const ProcessStart& start) {
  LAUNCHER_FAULT(fault, return std::unexpected(*fault));
  const std::string program = start.program.string();
  std::filesystem::path executable = start.program;
  // A name with a slash anywhere is used as given; only a bare name is looked up.
  if (program.find('/') == std::string::npos) {
    auto found = find_program(program, start.lookup);
    if (!found) return std::unexpected(found.error());
    executable = std::move(*found);
  }

  std::vector<char*> argv;
  // Room for argv[0], each argument and the closing null.
  argv.reserve(start.arguments.size() + 2);
  argv.push_back(
      const_cast<char*>(start.command_name.empty() ? program.c_str() : start.command_name.c_str()));
  for (const auto& argument : start.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  if (int rc = posix_spawn_file_actions_init(&setup.actions); rc != 0) return std::unexpected(os_error(rc));
  setup.actions_ready = true;
  if (int rc = posix_spawnattr_init(&setup.attributes); rc != 0) return std::unexpected(os_error(rc));
  setup.attributes_ready = true;

  // Only the standard streams go to the child.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3); rc != 0)
    return std::unexpected(os_error(rc));
  if (start.working_folder) {
    if (int rc = posix_spawn_file_actions_addchdir_np(&setup.actions, start.working_folder->c_str()); rc != 0)
      return std::unexpected(os_error(rc));
  }
  // The child starts with no blocked or ignored signals, whatever this thread has.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The handling of SIGKILL and SIGSTOP cannot be changed, so they are left out of the default
  // set.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  // Without these flags posix_spawn ignores the mask and the default set stored above.
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> environment = inherited_environment();
  pid_t pid = 0;
  if (int rc = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(),
                             environment.data());
      rc != 0)
    return std::unexpected(os_error(rc));
  // The pid is returned at once; the reaper thread collects the child whenever it ends.
  reap_later(pid);
  return static_cast<ProcessId>(pid);
}

}  // namespace launcher::platform
