#include "app/launcher_context.hpp"

#include <cstdlib>
#include <string>

#include "config/app_config.hpp"

namespace launcher::app {

namespace {

std::string env_value(const char* lower_name, const char* upper_name) {
  for (const char* name : {lower_name, upper_name}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

}  // namespace

core::HttpProxySettings proxies_from_environment() {
  return {env_value("http_proxy", "HTTP_PROXY"), env_value("https_proxy", "HTTPS_PROXY"),
          env_value("all_proxy", "ALL_PROXY"), env_value("no_proxy", "NO_PROXY")};
}

core::Context built_in_context() {
  core::Context context;
  context.data_directory = {std::string(config::identifier),
                            std::string(config::legacy_identifier)};
  context.endpoints.account_server = std::string(config::account_server_base());
  context.endpoints.account_page = config::account_page_address();
  context.endpoints.community_invite = std::string(config::community_invite());
  context.endpoints.verification_invite = std::string(config::verification_invite());
  return context;
}

core::Context launcher_context(core::TaskRuntime& runtime) {
  core::Context context = built_in_context();
  context.proxies = proxies_from_environment();
  const char* path = std::getenv("PATH");
  context.programs = platform::ProgramLookup::standard(path ? path : "");
  context.runtime = &runtime;
  return context;
}

}  // namespace launcher::app
