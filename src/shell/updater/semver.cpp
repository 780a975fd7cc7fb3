/*
 * Parses semantic-version text into three numeric parts, a list of prerelease identifiers and
 * build metadata, and orders two versions by precedence. The build metadata is stored but never
 * compared. check and verify both use compare to require an offered version strictly newer than
 * the running one.
 */
#include "shell/updater/semver.hpp"

#include "core/ascii.hpp"

namespace launcher::shell::updater {
namespace {

// Accepts a non-empty run of ASCII letters, digits and hyphens only.
bool identifier_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!(core::is_ascii_alnum(c) || c == '-')) return false;
  return true;
}

// A numeric identifier: digits, no leading zero, within 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  // "0" is accepted but "01" is not.
  if (s.size() > 1 && s[0] == '0') return std::nullopt;
  return core::parse_decimal(s);
}

// Empty pieces are kept, so "1..2" gives {"1", "", "2"} and the empty identifier is then rejected
// by its caller.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == sep) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  SemanticVersion v;
  // The build is cut at the first '+' before looking for '-', so "1.0.0+a-b" has build "a-b" and
  // no prerelease.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (auto id : split(build, '.'))
      if (!identifier_chars(id)) return std::nullopt;
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first '-' starts the prerelease, so "1.0.0-x-y" has the single identifier "x-y".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      if (!identifier_chars(id)) return std::nullopt;
      if (core::all_ascii_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major, v.minor = *minor, v.patch = *patch;
  return v;
}

std::strong_ordering compare(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
  // With equal numbers, a release ranks above any prerelease: 1.0.0 is greater than 1.0.0-rc.1.
  if (a.pre.empty()) return std::strong_ordering::greater;
  if (b.pre.empty()) return std::strong_ordering::less;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    bool xn = core::all_ascii_digits(x), yn = core::all_ascii_digits(y);
    // Comparing length first makes "10" rank above "9".
    if (xn && yn) {
      if (auto c = x.size() <=> y.size(); c != 0) return c;  // no leading zeros
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      // A numeric identifier ranks below an alphanumeric one: "1" is less than "a".
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // When all shared identifiers are equal, the longer list ranks higher: 1.0.0-alpha is less than
  // 1.0.0-alpha.1.
  return a.pre.size() <=> b.pre.size();
}

}  // namespace launcher::shell::updater
