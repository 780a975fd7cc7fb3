/*
 * Gathers the launcher's identity strings, main-window defaults, content-security directives and
 * updater record as compile-time constants. The built-in addresses are only declared here and
 * answered from build settings in the matching source file.
 */
#pragma once
// The launcher's built-in configuration: fixed at build time, never read from a file.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/version.hpp"

namespace launcher::config {

inline constexpr std::string_view product_name = "Tarq Velmora Launcher";
inline constexpr std::string_view version = LAUNCHER_VERSION;
inline constexpr std::string_view identifier = "com.tarqvelmora.launcher";
inline constexpr std::string_view legacy_identifier = "com.ostrelvane.launcher";
// Adjacent literals are joined at compile time, so the agent text carries the same
// LAUNCHER_VERSION as `version`.
inline constexpr std::string_view user_agent = "Tarq-Velmora-Launcher/" LAUNCHER_VERSION;

struct PackageInfo {
  std::string_view name, version, authors, description, package_name;
};
// Reuses product_name and version, so each of those texts has one definition.
inline constexpr PackageInfo package_info{product_name, version, "Tarq Velmora",
                                          "Secure desktop launcher for Tarq Velmora",
                                          "tarq-velmora-launcher"};

struct WindowConfig {
  std::string_view label = "main";
  bool create = true;
  std::string_view url = "index.html";
  std::string_view title = product_name;
  // The defaults sit above the minimums: 1180 x 720 against 940 x 620.
  double width = 1180, height = 720;
  double min_width = 940, min_height = 620;
  bool center = true;
  bool resizable = true, closable = true;
  bool decorations = true, visible = true;
};
// Takes every default member initializer of WindowConfig unchanged.
inline constexpr WindowConfig main_window{};

// Completed with the page's script hashes when an HTML file is served.
inline constexpr std::string_view csp_directives[] = {
    "default-src 'self'",
    "img-src 'self' asset: http://asset.localhost",
    "style-src 'self' 'unsafe-inline'",
    "connect-src 'self' ipc: http://ipc.localhost",
};

// Three views of build-time text; app_config.cpp fills windows_install_mode with "passive".
struct UpdaterConfig {
  std::string_view endpoint;
  std::string_view pubkey;
  std::string_view windows_install_mode;
};
const UpdaterConfig& updater();

// Built-in addresses (build settings).
std::string_view account_server_base();
// Answers an owned string because it is built by concatenation, unlike the views beside it.
std::string account_page_address();
std::string_view community_invite();
std::string_view verification_invite();

}  // namespace launcher::config
