/*
 * Defines the build-time accessors from build settings. The updater record is built once, on first
 * call, as a function-local static.
 */
#include "config/app_config.hpp"

#include "config/build_settings.hpp"

namespace launcher::config {

const UpdaterConfig& updater() {
  static const UpdaterConfig value{build::update_endpoint, build::update_pubkey, "passive"};
  return value;
}

std::string_view account_server_base() { return build::account_server_base; }
// The account page is the server base with "/account" appended, as a new owned string.
std::string account_page_address() { return std::string(build::account_server_base) + "/account"; }
std::string_view community_invite() { return build::community_invite; }
std::string_view verification_invite() { return build::verification_invite; }

}  // namespace launcher::config
