// Domain to ASCII: the URL standard's steps around UTS #46 processing.
#include "core/url_idna.hpp"

#include <string>

#include "core/ascii.hpp"
#include "core/idna.hpp"
#include "core/utf8.hpp"

namespace launcher::core::url_detail {

bool is_forbidden_host_byte(unsigned char b) {
  switch (b) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

namespace {

bool is_forbidden_domain_byte(unsigned char b) {
  return is_forbidden_host_byte(b) || b == '%' || b < 0x20 || b == 0x7F;
}

// True when any byte is non-ASCII or any dot-separated label starts with xn-- in any letter case.
// i runs one past the end so the last label is checked too; for example, "a.XN--b" reaches i == 7
// and finds "XN--b".
bool needs_uts46(std::string_view domain) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= domain.size(); ++i) {
    if (i < domain.size() && static_cast<unsigned char>(domain[i]) >= 0x80) return true;
    if (i == domain.size() || domain[i] == '.') {
      auto label = domain.substr(start, i - start);
      // OR-ing 0x20 folds ASCII upper case, so "Xn" and "XN" match; the hyphens must match
      // exactly.
      if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
          label[3] == '-')
        return true;
      start = i + 1;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (!needs_uts46(domain)) {
    // ASCII without punycode labels: UTS #46 here only lower-cases.
    result.assign(domain);
    for (char& c : result) c = ascii_lower(c);
  } else {
    auto ascii = uts46_to_ascii(domain);
    if (!ascii) return std::nullopt;
    result = std::move(*ascii);
  }
  // An empty domain, or one that UTS #46 maps to nothing, is no host.
  if (result.empty()) return std::nullopt;
  // Checked on the final text, so a forbidden byte from either path fails the whole domain.
  for (char c : result)
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
  return result;
}

}  // namespace launcher::core::url_detail
