/*
 * Derives the shell's start-up settings from the process environment. The web view's data and
 * cache folders follow the XDG variables, falling back to HOME. The updater settings are the
 * built-in ones, passed through the test-build hook.
 */
#include "app/shell_environment.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include "app/test_build.hpp"
#include "config/app_config.hpp"
#include "shell/updater/facility.hpp"

namespace launcher::app {

namespace {

std::optional<std::string> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  // Unset, empty or relative values are ignored, so XDG_DATA_HOME=data falls back to HOME.
  if (!v || !*v || v[0] != '/') return std::nullopt;
  return std::string(v);
}

std::optional<shell::WebViewFolders> web_view_folders() {
  auto home = absolute_env("HOME");
  auto data = absolute_env("XDG_DATA_HOME");
  auto cache = absolute_env("XDG_CACHE_HOME");
  // With HOME=/home/a this gives /home/a/.local/share and /home/a/.cache.
  if (!data && home) data = *home + "/.local/share";
  if (!cache && home) cache = *home + "/.cache";
  // With neither HOME nor the matching XDG variable, no folders are set.
  if (!data || !cache) return std::nullopt;
  return shell::WebViewFolders{*data + "/tarq-velmora-launcher/web-view",
                               *cache + "/tarq-velmora-launcher/web-view"};
}

}  // namespace

shell::ShellEnvironment shell_environment() {
  shell::ShellEnvironment environment;
  environment.web_view_folders = web_view_folders();
  return environment;
}

shell::updater::Settings updater_settings(const core::Context& context) {
  shell::updater::Settings settings = shell::updater::built_in_settings(config::updater(), context);
  // This runs after the built-in settings, so test overrides take precedence.
  apply_test_build_settings(settings);
  return settings;
}

}  // namespace launcher::app
