/*
 * Registers the "updater" facility, whose check and download_and_install commands reject every
 * call with a not-available message.
 */
#include "shell/updater_facility.hpp"

namespace launcher::shell {

Facility updater_facility(const config::UpdaterConfig&) {
  Facility f{"updater", {}};
  auto pending = [](ShellCall& call) {
    call.reject("The launcher self-updater is not available in this build yet.");
  };
  f.commands["check"] = pending;
  f.commands["download_and_install"] = pending;
  return f;
}

}  // namespace launcher::shell
