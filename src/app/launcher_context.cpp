/*
 * Builds the Context from compiled-in configuration, then adds the environment's proxy variables,
 * the PATH lookup and the task runtime. built_in_context is the base that launcher_context
 * extends.
 */
#include "app/launcher_context.hpp"

#include <string>

#include "config/app_config.hpp"
#include "platform/environment.hpp"

namespace launcher::app {

namespace {

std::string env_value(const char* lower_name, const char* upper_name) {
  // The lower-case name is tried first. An empty value is skipped, so http_proxy="" with
  // HTTP_PROXY set gives the upper-case value.
  for (const char* name : {lower_name, upper_name}) {
    auto value = platform::environment_value(name);
    if (value && !value->empty()) return *value;
  }
  // When neither is set, or both are empty, the result is an empty string.
  return {};
}

}  // namespace

core::HttpProxySettings proxies_from_environment() {
  return {env_value("http_proxy", "HTTP_PROXY"), env_value("https_proxy", "HTTPS_PROXY"),
          env_value("all_proxy", "ALL_PROXY"), env_value("no_proxy", "NO_PROXY")};
}

core::Context built_in_context() {
  core::Context context;
  // The legacy identifier is kept beside the current one for the legacy-data migration in the
  // set-up hook.
  context.data_directory = {std::string(config::identifier), std::string(config::legacy_identifier)};
  context.endpoints.account_server = std::string(config::account_server_base());
  context.endpoints.account_page = config::account_page_address();
  context.endpoints.community_invite = std::string(config::community_invite());
  context.endpoints.verification_invite = std::string(config::verification_invite());
  return context;
}

core::Context launcher_context(core::TaskRuntime& runtime) {
  core::Context context = built_in_context();
  context.proxies = proxies_from_environment();
  // An unset PATH is read as empty text.
  context.programs = platform::ProgramLookup::standard(platform::environment_value("PATH").value_or(""));
  // This stores only a pointer, so the runtime must outlive the Context.
  context.runtime = &runtime;
  return context;
}

}  // namespace launcher::app
