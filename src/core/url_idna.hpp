#pragma once
// The URL standard's domain to ASCII, around UTS #46 processing.
#include <optional>
#include <string>
#include <string_view>

namespace launcher::core::url_detail {

// A byte no host may hold; a domain forbids C0 controls, "%" and DEL besides.
bool is_forbidden_host_byte(unsigned char b);

// With beStrict false; empty on failure.
std::optional<std::string> domain_to_ascii(std::string_view utf8_domain);

}  // namespace launcher::core::url_detail
