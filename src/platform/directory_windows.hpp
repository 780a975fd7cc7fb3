#pragma once
// How the Windows listing reads an entry, apart so that its cases can be
// tested where no such entry can be made.
#include <windows.h>

#include "platform/directory.hpp"

namespace launcher::platform {

// What a listed entry is, from its attributes and its reparse tag.
EntryKind entry_kind(DWORD attributes, DWORD reparse_tag);

}  // namespace launcher::platform
