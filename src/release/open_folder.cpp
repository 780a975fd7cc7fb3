/*
 * Shows the launcher data directory in the file manager. It creates the directory first, so the
 * call works before anything is installed, and each of the two steps fails with its own message.
 */
#include "release/open_folder.hpp"

#include "platform/directory.hpp"
#include "platform/open.hpp"

namespace launcher::release {

using core::CommandResult;
using core::fail;

CommandResult<void> open_install_directory(const core::Context& context) {
  auto data_dir = context.data_directory.resolve();
  if (!data_dir) return std::unexpected(data_dir.error());
  if (auto made = platform::create_folders(*data_dir); !made)
    return fail("Could not create the install directory", made.error());
  if (auto shown = platform::show_folder(*data_dir, context.programs); !shown)
    return fail("Could not open the install directory", shown.error().text());
  return {};
}

}  // namespace launcher::release
