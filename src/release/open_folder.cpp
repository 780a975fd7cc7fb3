#include <cerrno>

#include "release/commands.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "release/files.hpp"

namespace launcher::release {

using core::CommandResult;
using core::fail;

namespace {
// The system's file explorer: shows a folder given as its one argument.
constexpr const char* file_explorer = "xdg-open";
}  // namespace

CommandResult<void> open_install_directory(const core::Context& context) {
  auto data_dir = context.data_directory.resolve();
  if (!data_dir) return std::unexpected(data_dir.error());
  if (auto made = files::create_directories(*data_dir); !made)
    return fail("Could not create the install directory", made.error());

  auto program = platform::find_program(file_explorer, context.programs);
  if (!program) {
    std::string cause =
        program.error() == ENOENT ? "program not found" : platform::os_error_text(program.error());
    return fail("Could not open the install directory", cause);
  }
  auto started = platform::start_process({
      .program = *program,
      .arguments = {data_dir->string()},
      .working_folder = std::nullopt,
  });
  if (!started)
    return fail("Could not open the install directory", platform::os_error_text(started.error()));
  return {};
}

}  // namespace launcher::release
