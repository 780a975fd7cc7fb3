#pragma once
#include <string_view>

namespace launcher::account {

// True when the text is empty or holds only Unicode white space (the
// White_Space property), i.e. it is empty once trimmed at both ends.
// Text that is not valid UTF-8 is never blank.
bool is_blank(std::string_view text);

}  // namespace launcher::account
