#pragma once
// libcurl opened at run time (curl_library.cpp): linked only into the
// launcher executable, in place of the library itself.

namespace launcher::core {

// Starts opening libcurl on a thread of its own and returns at once; the
// first curl call waits for it. A second call does nothing.
void start_loading_curl();

}  // namespace launcher::core
