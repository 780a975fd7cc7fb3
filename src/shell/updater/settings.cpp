/*
 * Gives the Linux and Windows targets, picks the one this build was compiled for, and lists the
 * manifest keys to try for a target.
 */
#include "shell/updater/settings.hpp"

namespace launcher::shell::updater {

Target linux_target() { return {"linux-x86_64", "bin", PackageForm::executable}; }
Target windows_target() { return {"windows-x86_64", "nsis", PackageForm::installer}; }

Target this_target() {
#ifdef _WIN32
  return windows_target();
#else
  return linux_target();
#endif
}

// For the Linux target this gives "linux-x86_64" and then "linux-x86_64-bin".
std::vector<std::string> platform_keys(const Target& target) {
  return {target.key, target.key + "-" + target.kind};
}

}  // namespace launcher::shell::updater
