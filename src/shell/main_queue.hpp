#pragma once
// Hands work from any thread to the main thread's event loop, in the order it
// was posted. Posting never blocks on the main thread.
#include <functional>

namespace launcher::shell {

void post_to_main(std::move_only_function<void()> work);

}  // namespace launcher::shell
