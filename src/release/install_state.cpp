#include "release/install_state.hpp"

#include "core/utf8.hpp"
#include "release/install_record.hpp"

namespace launcher::release {

using core::CommandResult;

CommandResult<core::InstallState> get_install_state(const core::Context& context) {
  auto data_dir = context.data_directory.resolve();
  if (!data_dir) return std::unexpected(data_dir.error());
  auto record = read_installed_release(context);
  if (!record) return std::unexpected(record.error());
  core::InstallState state;
  // The page gets JSON text: a folder name that is not UTF-8 shows U+FFFD.
  state.installDirectory = core::utf8_scrub(data_dir->string());
  if (*record) {
    state.installed = true;
    state.installedVersion = (*record)->version;
  }
  return state;
}

}  // namespace launcher::release
