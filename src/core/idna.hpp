#pragma once
// UTS #46 processing of a domain for the URL parser: nontransitional,
// CheckHyphens off, CheckBidi and CheckJoiners on, no STD3 rules and no DNS
// lengths, as the URL standard's domain to ASCII asks. The tables come from
// tools/idna-tables at build time.
#include <optional>
#include <string>
#include <string_view>

namespace launcher::core::url_detail {

// `domain` is valid UTF-8. The ASCII form (punycode labels as "xn--..."), or
// nothing if UTS #46 records any error.
std::optional<std::string> uts46_to_ascii(std::string_view domain);

}  // namespace launcher::core::url_detail
