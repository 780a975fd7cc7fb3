/*
 * Decides whether a page may run a command. Keys starting with "plugin:" are looked up in grants
 * sorted by key, and one entry must accept the caller's origin and match its window label through
 * label_matches. Other keys need only the local origin.
 */
#include "shell/acl.hpp"

#include <algorithm>

#include "config/permissions.hpp"

namespace launcher::shell {

std::string not_allowed_text(std::string_view key) {
  std::string text = "Command ";
  text.append(key).append(" not allowed by ACL");
  return text;
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // star and mark remember the last '*' and the label position it began at, so a mismatch retries
  // with that star covering one more byte.
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p, ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

AclVerdict check_command(std::string_view key, const Caller& caller) {
  return check_command(key, caller, config::allowed_commands());
}

AclVerdict check_command(std::string_view key, const Caller& caller,
                         std::span<const config::CommandGrant> grants) {
  if (!key.starts_with("plugin:")) {
    // Exempt from the lookup, but never for a page outside the internal origin.
    if (!caller.local_origin) return {false, Route::app_command, not_allowed_text(key)};
    return {true, Route::app_command, {}};
  }
  auto it = std::lower_bound(grants.begin(), grants.end(), key,
                             [](const config::CommandGrant& g, std::string_view k) { return g.key < k; });
  for (; it != grants.end() && it->key == key; ++it) {
    // Only a local_only grant with a local caller passes this test; entries with other origin
    // rules grant nothing here.
    bool origin_ok = it->origin == config::OriginRule::local_only && caller.local_origin;
    if (origin_ok && label_matches(it->window_pattern, caller.window_label))
      return {true, Route::shell_command, {}};
  }
  return {false, Route::shell_command, not_allowed_text(key)};
}

}  // namespace launcher::shell
