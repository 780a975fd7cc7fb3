#pragma once
#include <string_view>

namespace launcher::account {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace launcher::account

namespace launcher::account {

// True when the text is empty or holds only Unicode white space (the
// White_Space property), i.e. it is empty once trimmed at both ends.
bool is_blank(std::string_view text);

}  // namespace launcher::account
